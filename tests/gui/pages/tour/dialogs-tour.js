// The page's own question before a full delete, then a server whose JVM ends at once: its end,
// exit code and last lines stay on the overview.
import { button, runTour, until } from './tour.js';

const header = () => document.querySelector('header[aria-label="선택한 서버"]');
const question = () => document.querySelector('[role="alertdialog"]');

runTour([
  ['question-full-delete', async () => {
    (await until(() => button(document.querySelector('aside') ?? document, '서버'))).click();
    (await until(() => button(header(), '전체 삭제'))).click();
  }, question],
  ['start-failure', async () => {
    (await until(() => button(question(), '취소'))).click();
    await until(() => !question());
    (await until(() => button(header(), '시작'))).click();
  }, () => document.querySelector('[data-testid="failed-run"]')],
]);
