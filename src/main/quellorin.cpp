#include <cstdio>

int main() {
  std::fputs("Quellorin: the desktop window is not built yet; use quellorin-headless.\n", stderr);
  return 1;
}
