#include <cstdio>

int main() {
  std::fputs("usage: quellorin-headless invoke COMMAND 'JSON' | serve\n", stderr);
  return 2;
}
