// The page may reach only what the program's security policy allows, and the
// program writes that policy from its own list of service origins: the two
// lists must name the same places.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { SPEED_TEST_ORIGIN } from '../network/speed';
import { PRODUCT_API_ORIGIN, PRODUCT_SITE_ORIGIN } from './client';

const config = readFileSync(resolve(__dirname, '../../../native/include/kolvex/app/config.hpp'), 'utf8');

function nativeOrigin(name: string): string | undefined {
  return new RegExp(`string_view ${name} = "([^"]+)"`).exec(config)?.[1];
}

describe('service origins', () => {
  it.each([
    ['api', PRODUCT_API_ORIGIN],
    ['site', PRODUCT_SITE_ORIGIN],
    ['speed_test', SPEED_TEST_ORIGIN],
  ])('%s is the one the program allows', (name, page) => {
    expect(nativeOrigin(name)).toBe(page);
  });
});
