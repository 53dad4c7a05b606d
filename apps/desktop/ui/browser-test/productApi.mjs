// The product's web API as the page meets it in the browser test: answered
// inside the browser, so the test never leaves the machine. No key is issued,
// so the page stays signed out and sends nothing after registering.

export const PRODUCT_API = 'https://api.kolvex.app';

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-headers': 'authorization, content-type, x-kolvex-device',
  'access-control-allow-methods': 'GET, POST',
};

export async function standInProductApi(context) {
  await context.route(`${PRODUCT_API}/**`, (route) => {
    const json = route.request().method() === 'OPTIONS' ? '' : '{}';
    return route.fulfill({ status: 200, headers: { ...CORS, 'content-type': 'application/json' }, body: json });
  });
}
