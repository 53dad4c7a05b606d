// The same screens as a Mac owner sees them: Mac wording, the Trash, no
// extension switch-off and no printer area in the full check.
import { act, render, screen } from '@testing-library/react';
import { beforeEach, expect, it } from 'vitest';

// Read on every call, and by the catalogues when they load below.
Object.defineProperty(navigator, 'userAgent', { configurable: true, get: () => 'Mozilla/5.0 (Macintosh; Intel Mac OS X 13_0)' });

const { sampleTopic } = await import('../bridge/sample');
const { extraAreas } = await import('../checks/extras');
const { AdwareSection } = await import('./AdwareSection');
const { initialNav, navStore } = await import('../store/nav');
const { installShell } = await import('../test/fakeBridge');

beforeEach(() => {
  navStore.setState(initialNav());
});

it('leaves devices out of the full check', () => {
  expect(extraAreas()).toEqual(['internet', 'app_updates', 'hardware', 'stability', 'backup', 'copies']);
});

it('offers no extension switch-off and asks before moving an app to the Trash', async () => {
  const shell = installShell().answer('apply_fixes', { outcomes: [], restore_point: false });
  render(<AdwareSection report={sampleTopic('adware')} again={() => {}} />);
  expect(screen.queryByRole('button', { name: 'Turn off Coupon Finder' })).toBeNull();
  const recent = screen.getByRole('heading', { name: 'Recently installed programs' }).closest('section')!;
  await act(async () => (recent.querySelector('button') as HTMLButtonElement).click());
  await act(async () => screen.getAllByRole('button', { name: 'Remove' })[0].click());
  expect(screen.getByText('Move PDF Master to the Trash?')).toBeTruthy();
  await act(async () => screen.getByRole('button', { name: 'Yes, remove PDF Master' }).click());
  expect(shell.calls.find((c) => c.name === 'apply_fixes')?.args).toEqual({
    fixes: [{ finding_id: 'recent_apps', recipe_id: 'uninstall_app', params: { items: ['com.example.PDFMaster'] } }],
  });
  // No outcome was ok: the row says so and the section stays.
  expect(screen.getByRole('alert').textContent).toBe("Couldn't move it to the Trash. Try dragging it there from Applications.");
  expect(navStore.getState().screen).toBe('home');
});
