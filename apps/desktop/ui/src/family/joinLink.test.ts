import { expect, it } from 'vitest';
import { parseJoinLink } from './joinLink';

it.each([
  ['kolvex://join/ABCD-EFGH', 'ABCDEFGH'],
  ['kolvex://join/abcd-efgh/', 'ABCDEFGH'],
  ['kolvex:join/abcdefgh', 'ABCDEFGH'],
  ['KOLVEX://JOIN/abcd%20efgh', 'ABCDEFGH'],
  ['kolvex://join/ABCD-EFG1', null],
  ['kolvex://join/ABCD-EFGO', null],
  ['kolvex://join/ABCD-EFGH/more', null],
  ['kolvex://invite/ABCDEFGH', null],
  ['https://join/ABCDEFGH', null],
  ['kolvex://join/%E0%A4%A', null],
  ['not a link', null],
])('%s', (link, code) => {
  expect(parseJoinLink(link)).toBe(code);
});
