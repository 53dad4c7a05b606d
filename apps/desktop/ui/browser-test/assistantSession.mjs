// The assistant with a slow service, as on a poor connection: the owner
// leaves while it thinks, comes back, opens other conversations, deletes one
// whose answer is awaited, asks from Home meanwhile, leaves typed text behind
// and restarts the page. Every answer must be kept exactly once, in its own
// conversation, nothing the owner wrote may be lost, and never more than one
// chat request may be on its way.
//
// The stand-in service holds each chat request until the walk lets it answer,
// so nothing here depends on how long anything takes.

import { PRODUCT_API, chatArrivals, serviceRequest } from './productApi.mjs';
import { shown } from './onPage.mjs';

function slowAssistant(page) {
  const { chats, add, arrived } = chatArrivals();
  let inFlight = 0;
  let most = 0;
  const end = (entry) => {
    if (entry.ended) return;
    entry.ended = true;
    inFlight--;
  };
  page.on('requestfailed', (r) => {
    const entry = chats.find((c) => c.request === r);
    if (entry) end(entry);
  });
  const handler = async (route) => {
    const routed = serviceRequest(route);
    if (!routed) return;
    const { req, path, reply } = routed;
    if (path === '/v1/register') return reply(200, { key: 'k-slow' });
    if (path === '/v1/usage') return reply(200, { remaining: 20 });
    if (path !== '/v1/chat') return reply(204, null);
    let release;
    const answer = new Promise((r) => (release = r));
    const entry = { request: req, body: JSON.parse(req.postData() ?? '{}'), release, ended: false };
    add(entry);
    most = Math.max(most, ++inFlight);
    const text = await answer;
    if (entry.ended) return;
    end(entry);
    return reply(200, { text });
  };
  return {
    handler,
    arrived,
    answer: (n, text) => chats[n].release(text),
    messages: () => chats.map((c) => c.body.message),
    most: () => most,
  };
}

export async function assistantSessionWalk({ context, server, check, expectEqual }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.setDefaultTimeout(15_000);
  const service = slowAssistant(page);
  await page.route(`${PRODUCT_API}/**`, service.handler);

  const nav = (name) => page.getByRole('button', { name, exact: true }).click();
  const log = page.getByRole('log');
  const ask = page.getByRole('textbox', { name: 'Your question' });
  const send = page.getByRole('button', { name: 'Send', exact: true });
  const past = page.getByRole('complementary', { name: 'Earlier conversations' });
  const entry = (title) => past.getByRole('listitem').filter({ hasText: title });
  const thinking = log.getByText('Thinking…').first();
  const question = async (text) => {
    await ask.fill(text);
    await send.click();
  };
  const stored = () =>
    page.evaluate(() =>
      (JSON.parse(localStorage.getItem('kolvex.chats') ?? 'null')?.state?.chats ?? []).map((c) => [
        c.title,
        c.msgs.map((m) => (m.from === 'assistant' ? m.reply.text : m.from)),
      ]),
    );
  const canSend = async () => [await ask.isEnabled(), await send.isEnabled()];

  try {
    await check('slow assistant: leaving and coming back while it thinks shows it thinking and sends nothing else', async () => {
      await page.goto(server.url);
      await page.evaluate(() => {
        localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { onboarded: true, language: 'en' }, version: 0 }));
        for (const k of ['kolvex.chats', 'kolvex.license', 'kolvex.license.auto']) localStorage.removeItem(k);
      });
      await page.reload();
      await nav('Assistant');
      await question('My printer prints nothing');
      await service.arrived(0);
      await thinking.waitFor();
      await nav('Home');
      await nav('Assistant');
      await log.getByText('My printer prints nothing').waitFor();
      await thinking.waitFor();
      expectEqual(await canSend(), [false, false], 'ask form while thinking');

      // Another conversation cannot send either; the awaited one is listed thinking and reopens thinking.
      await page.getByRole('button', { name: 'New conversation' }).click();
      await log.getByText('My printer prints nothing').waitFor({ state: 'detached' });
      await entry('My printer prints nothing').getByText('Thinking…').waitFor();
      expectEqual(await ask.isEnabled(), false, 'ask form of another conversation');
      await entry('My printer prints nothing').getByRole('button', { name: /My printer prints nothing/ }).click();
      await thinking.waitFor();
      expectEqual(await canSend(), [false, false], 'ask form of the reopened conversation');

      service.answer(0, 'Turn the printer off and on again.');
      await log.getByText('Turn the printer off and on again.').waitFor();
      await thinking.waitFor({ state: 'detached' });
      expectEqual(await log.getByText('Turn the printer off and on again.').count(), 1, 'answers shown');
      expectEqual(service.messages(), ['My printer prints nothing'], 'chat requests');
    });

    await check('slow assistant: a conversation deleted while it thinks stays deleted', async () => {
      await page.getByRole('button', { name: 'New conversation' }).click();
      await question('The screen flickers');
      await service.arrived(1);
      await nav('Home');
      await nav('Assistant');
      await thinking.waitFor();
      await page.getByRole('button', { name: 'New conversation' }).click();
      await entry('The screen flickers').getByRole('button', { name: 'Delete', exact: true }).click();
      await past.getByRole('group', { name: 'Delete this conversation for good?' }).getByRole('button', { name: 'Delete', exact: true }).click();
      await entry('The screen flickers').waitFor({ state: 'detached' });
      // Deleting gives up its request: the owner may ask again at once, and the answer has nowhere to go.
      service.answer(1, 'Update the display driver.');
      await question('The Wi-Fi keeps dropping');
      await service.arrived(2);
      service.answer(2, 'Move closer to the router.');
      await log.getByText('Move closer to the router.').waitFor();
      expectEqual(await shown(page, 'Update the display driver.').count(), 0, 'answer of the deleted conversation on the page');
      expectEqual(await stored(), [
        ['The Wi-Fi keeps dropping', ['user', 'Move closer to the router.']],
        ['My printer prints nothing', ['user', 'Turn the printer off and on again.']],
      ], 'stored conversations');
    });

    await check('slow assistant: after a restart every answer is kept once, and a question left waiting says so and is asked again once', async () => {
      await page.getByRole('button', { name: 'New conversation' }).click();
      await question('The sound is gone');
      await service.arrived(3);
      await page.reload();
      service.answer(3, 'Check the volume.');
      await nav('Assistant');
      await entry('My printer prints nothing').waitFor();
      expectEqual(await canSend(), [true, false], 'ask form after the restart');
      await entry('The sound is gone').getByRole('button', { name: /The sound is gone/ }).click();
      await log.getByText('The sound is gone').waitFor();
      expectEqual(await thinking.count(), 0, 'thinking after the restart');
      await log.getByText('That took too long. Please try again.').waitFor();
      await log.getByRole('button', { name: 'Try again' }).dblclick();
      await service.arrived(4);
      await thinking.waitFor();
      expectEqual(await log.getByText('That took too long. Please try again.').count(), 0, 'notice while asked again');
      service.answer(4, 'Turn the volume up.');
      await log.getByText('Turn the volume up.').waitFor();
      expectEqual(await log.getByText('The sound is gone').count(), 1, 'questions shown');
      await entry('My printer prints nothing').getByRole('button', { name: /My printer prints nothing/ }).click();
      await log.getByText('Turn the printer off and on again.').waitFor();
      expectEqual(await log.getByText('Turn the printer off and on again.').count(), 1, 'answers shown after the restart');
      expectEqual(await stored(), [
        ['The sound is gone', ['user', 'Turn the volume up.']],
        ['The Wi-Fi keeps dropping', ['user', 'Move closer to the router.']],
        ['My printer prints nothing', ['user', 'Turn the printer off and on again.']],
      ], 'stored conversations');
      expectEqual(
        [service.messages(), service.most()],
        [['My printer prints nothing', 'The screen flickers', 'The Wi-Fi keeps dropping', 'The sound is gone', 'The sound is gone'], 1],
        'chat requests and the most on their way at once',
      );
    });

    await check('slow assistant: focus stays in the question field after sending with Enter', async () => {
      await page.getByRole('button', { name: 'New conversation' }).click();
      await ask.fill('The mouse is slow');
      await ask.press('Enter');
      await service.arrived(5);
      await thinking.waitFor();
      const field = () =>
        page.evaluate(() => {
          const el = document.activeElement;
          return [el?.getAttribute('aria-label') ?? el?.tagName, el?.getAttribute('aria-disabled')];
        });
      expectEqual(await field(), ['Your question', 'true'], 'focus while thinking');
      await page.keyboard.type('x');
      expectEqual(await ask.inputValue(), '', 'typed while thinking');
      service.answer(5, 'Change the batteries.');
      await log.getByText('Change the batteries.').waitFor();
      expectEqual(await field(), ['Your question', null], 'focus after the answer');
    });

    await check('slow assistant: typed text and a question from Home survive leaving the screen', async () => {
      // Typed and not sent: kept with its conversation when the owner leaves, cut to 2,000 characters.
      const draft = 'Is my backup working? '.repeat(100);
      await ask.fill(draft);
      await nav('Home');
      await nav('Assistant');
      await log.getByText('Change the batteries.').waitFor();
      expectEqual(await ask.inputValue(), draft.slice(0, 2000), 'typed text after leaving');

      // From Home while the assistant thinks: shown at once, kept across leaving, asked after the answer.
      await page.getByRole('button', { name: 'New conversation' }).click();
      expectEqual(await ask.inputValue(), '', 'box of a new conversation');
      await question('The battery drains fast');
      await service.arrived(6);
      await nav('Home');
      await page.getByRole('textbox', { name: 'Your question' }).fill('Why is the fan loud?');
      await page.getByRole('button', { name: 'Send', exact: true }).click();
      await log.getByText('Why is the fan loud?').waitFor();
      await thinking.waitFor();
      await nav('Home');
      await nav('Assistant');
      await log.getByText('Why is the fan loud?').waitFor();
      await thinking.waitFor();
      await entry('The battery drains fast').getByText('Thinking…').waitFor();
      expectEqual(service.messages().length, 7, 'chat requests while the first is awaited');
      service.answer(6, 'Lower the screen brightness.');
      await service.arrived(7);
      expectEqual(service.messages()[7], 'Why is the fan loud?', 'question from Home');
      service.answer(7, 'Let it cool down.');
      await log.getByText('Let it cool down.').waitFor();
      expectEqual(await log.getByText('Why is the fan loud?').count(), 1, 'question from Home shown');
      await entry('The battery drains fast').getByRole('button', { name: /The battery drains fast/ }).click();
      await log.getByText('Lower the screen brightness.').waitFor();

      // Each conversation kept its own box.
      expectEqual(await ask.inputValue(), '', 'box of the conversation that was sent');
      await entry('The mouse is slow').getByRole('button', { name: /The mouse is slow/ }).click();
      expectEqual(await ask.inputValue(), draft.slice(0, 2000), 'typed text after the other answers');
      expectEqual(service.most(), 1, 'the most chat requests on their way at once');
      expectEqual(errors, [], 'page errors');
    });
  } finally {
    await page.unroute(`${PRODUCT_API}/**`).catch(() => {});
    await page.evaluate(() => ['kolvex.chats', 'kolvex.license', 'kolvex.license.auto'].forEach((k) => localStorage.removeItem(k))).catch(() => {});
    await page.close();
  }
}
