// Shared by the tours added to a copy of the built page: each walks through a screen one step per
// F9 key and reports each step as "QTEST tour NAME" once its view is on screen.
export const report = (what) => console.log(`QTEST tour ${what}`);
export const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function until(find, tries = 200) {
  for (let i = 0; i < tries; i++) {
    const found = find();
    if (found) return found;
    await wait(50);
  }
  throw new Error('not found');
}

export const button = (root, text) => [...(root ?? document).querySelectorAll('button')].find((b) => b.textContent.trim() === text);

// Steps are [name, act, shown]: `act` does the step, `shown` finds what the picture should show.
export function runTour(steps) {
  let next = 0;
  async function step() {
    if (next >= steps.length) {
      report('done');
      return;
    }
    const [name, act, shown] = steps[next++];
    try {
      await act();
      await until(shown);
      // Let the loads of the view answer and the page paint.
      await wait(600);
      report(name);
    } catch (error) {
      report(`failed ${name} ${error}`);
    }
  }
  window.addEventListener('keydown', (event) => {
    if (event.key === 'F9') void step();
  });
  void step();
}
