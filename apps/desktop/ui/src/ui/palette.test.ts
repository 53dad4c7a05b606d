// The style sheet's colours in both themes: text and status colours readable
// on the page, the cards and the chips; marks, fields and the focus ring
// visible against them; and the system's dark appearance using the same
// colours as the dark theme chosen in the settings.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const css = readFileSync(join(process.cwd(), 'src/styles.css'), 'utf8');

function block(selector: string): Record<string, string> {
  const start = css.indexOf(`${selector} {`);
  if (start < 0) throw new Error(`no block ${selector}`);
  const body = css.slice(css.indexOf('{', start) + 1, css.indexOf('}', start));
  return Object.fromEntries([...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
}

const light = block(':root');
const dark = { ...light, ...block(":root[data-theme='dark']") };

function luminance(hex: string): number {
  const m = /^#([0-9a-f]{6})$/i.exec(hex);
  if (!m) throw new Error(`not a colour: ${hex}`);
  const [r, g, b] = [0, 2, 4].map((i) => {
    const c = parseInt(m[1].slice(i, i + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a: string, b: string): number {
  const [x, y] = [luminance(a), luminance(b)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

const GROUNDS = ['--bg', '--surface', '--chip'];
const TEXT = ['--text', '--muted', '--accent', '--ok', '--warn', '--bad', '--info'];
const MARKS = ['--focus', '--field'];
const STATUS = ['--ok', '--warn', '--bad', '--info', '--muted'];

describe.each([
  ['light', light],
  ['dark', dark],
])('the %s theme', (_, theme) => {
  const pairs = (fgs: string[], bgs: string[]) => fgs.flatMap((fg) => bgs.map((bg) => [fg, bg, contrast(theme[fg], theme[bg])] as const));

  it('text and status colours are at least 4.5:1 on the page, cards and chips', () => {
    expect(pairs(TEXT, GROUNDS).filter(([, , r]) => r < 4.5)).toEqual([]);
  });

  it('the focus ring and field edges are at least 3:1 next to the page and cards', () => {
    expect(pairs(MARKS, GROUNDS).filter(([, , r]) => r < 3)).toEqual([]);
  });

  it('the sign inside a status mark and the text of a primary button are at least 4.5:1', () => {
    expect(pairs(['--on-status'], STATUS).filter(([, , r]) => r < 4.5)).toEqual([]);
    expect(contrast(theme['--accent-text'], theme['--accent'])).toBeGreaterThanOrEqual(4.5);
  });
});

it("the system's dark appearance uses exactly the dark theme's colours", () => {
  expect(block(":root:not([data-theme='light'])")).toEqual(block(":root[data-theme='dark']"));
});
