// The fixes, settings pages and programs the assistant may point to. The
// service only ever sees these lists, and its answer is held against them.

import type { ScanReport } from '../bridge/commands';
import { isMac } from '../platform';

type Platforms = 'all' | 'mac' | 'other' | 'report';

const RECIPES: [id: string, on: Platforms, description: string][] = [
  ['flush_dns', 'all', "Forget the remembered website addresses. Helps when some websites don't open but others do."],
  ['clear_proxy', 'all', 'Turn off a proxy setting that stops the internet from working. Does nothing if none is set.'],
  ['clear_print_queue', 'other', 'Clear the print queue and restart printing. Helps when documents are stuck and the printer prints nothing. Waiting documents must be printed again; cannot be undone.'],
  ['restart_audio', 'other', 'Restart the Windows sound service. Helps when there is no sound at all although speakers are connected.'],
  ['sound_on', 'other', 'Unmute the speakers and raise the volume if it is at zero. Does nothing if the sound is on. Can be undone.'],
  ['reset_windows_update', 'other', "Reset Windows Update (Microsoft's standard steps). Helps when updates fail or hang for days. Installed updates stay; cannot be undone."],
  ['reset_network', 'other', "Reset Windows network settings (Microsoft's netsh winsock reset). Helps when the connection works but programs and websites still can't reach the internet, often after adware or an old VPN. Try clearing the DNS cache first. Needs a restart; cannot be undone."],
  ['reset_store', 'other', "Reset the Microsoft Store cache. Helps when the Store won't open or download. Apps stay."],
  ['restart_shell', 'other', "Restart the taskbar, Start menu and File Explorer. Helps when they freeze or don't open. Open folder windows close; programs keep running."],
  ['restart_bluetooth', 'all', "Turn Bluetooth off and on. Helps when headphones, a mouse or a keyboard won't connect. Paired devices stay paired."],
  ['rebuild_search_index', 'all', "Build the search index again. Helps when search stops finding files that are there. Files aren't touched; search finds less for a while."],
  ['reset_font_cache', 'all', 'Clear the font cache. Helps when text looks garbled or fonts are missing. Fonts stay; best followed by a restart.'],
  ['reset_open_with', 'mac', 'Rebuild the list of apps in the Open With menu. Helps when apps show up twice or old apps stay there. Apps stay.'],
  ['disable_startup_items', 'report', 'Stop the programs the check picked from starting with Windows, so the PC starts faster. Can be undone.'],
  ['block_notifications', 'report', 'Turn off notifications from the websites the check found (not mail or chat). Stops fake virus or prize pop-ups. Can be undone; the browser must be closed.'],
  ['free_disk_space', 'report', 'Delete temporary files, browser caches and crash reports the check measured. Frees space; cannot be undone.'],
];

export interface CatalogEntry {
  recipe_id: string;
  description: string;
  params_schema: Record<string, never>;
}

const entry = ([recipe_id, , description]: (typeof RECIPES)[number]): CatalogEntry => ({ recipe_id, description, params_schema: {} });

export function genericRecipes(mac = isMac()): string[] {
  return RECIPES.filter(([, on]) => on === 'all' || on === (mac ? 'mac' : 'other')).map(([id]) => id);
}

export const reportRecipes = RECIPES.filter(([, on]) => on === 'report').map(([id]) => id);

type Findings = Pick<ScanReport, 'findings'> | null | undefined;

export function assistantCatalog(report: Findings, mac = isMac()): CatalogEntry[] {
  const generic = new Set(genericRecipes(mac));
  const found = new Set((report?.findings ?? []).map((f) => f.recipe_id));
  return RECIPES.filter(([id, on]) => generic.has(id) || (on === 'report' && found.has(id))).map(entry);
}

// [id, description, Mac description (same when undefined, left out when null)]
const PAGES: [string, string, string | null | undefined][] = [
  ['windows_update', 'Windows Update.', 'Software Update (macOS updates).'],
  ['windows_security', 'Windows Security (antivirus, firewall).', 'Privacy & Security (Gatekeeper: which apps may open).'],
  ['storage_settings', 'Storage settings and Storage Sense.', 'Storage: what takes up space, and tools to free it.'],
  ['network_settings', 'Network status and settings.', undefined],
  ['proxy_settings', 'Proxy settings.', undefined],
  ['installed_apps', 'Installed apps (uninstall a program).', 'The Applications folder; an app is removed by moving it to the Trash.'],
  ['startup_apps', 'Apps that start with Windows.', 'Login Items: apps that open when the person logs in.'],
  ['display', 'Screen: brightness, size of text, resolution.', undefined],
  ['power', 'Power and sleep: when the screen turns off and the PC sleeps.', 'Battery and sleep.'],
  ['battery', 'Battery and battery saver.', undefined],
  ['sound', 'Sound: speakers, headphones, microphone.', undefined],
  ['bluetooth', 'Bluetooth and devices.', undefined],
  ['printers', 'Printers and scanners.', undefined],
  ['notifications', 'Notifications.', undefined],
  ['default_apps', 'Default apps (browser, mail, photos).', 'Desktop & Dock, where the default web browser is chosen.'],
  ['troubleshoot', 'Windows troubleshooters.', null],
  ['wifi', 'Wi-Fi networks.', undefined],
  ['mouse', 'Mouse and touchpad.', 'Trackpad and mouse.'],
  ['date_time', 'Date and time.', undefined],
  ['recovery', 'Recovery: reset this PC, go back.', null],
  ['backup', 'Windows Backup.', 'Time Machine backup.'],
  ['camera', 'Which apps may use the camera.', undefined],
  ['microphone', 'Which apps may use the microphone.', undefined],
];

// [id, name, description, offered on a Mac]
const PROGRAMS: [string, string, string, boolean][] = [
  ['adwcleaner', 'Malwarebytes AdwCleaner', 'Free. Finds and removes adware, unwanted toolbars and browser hijackers.', false],
  ['malwarebytes', 'Malwarebytes', 'Free scanner for a second opinion on malware, next to the protection built into the system.', true],
  ['ublock_origin', 'uBlock Origin', 'Free browser extension that blocks ads and pop-ups.', true],
  ['wiztree', 'WizTree', 'Free for home use. Shows what takes up space on the disk.', false],
  ['crystaldiskinfo', 'CrystalDiskInfo', 'Free. Shows whether the disk is healthy or wearing out.', false],
  ['speedtest', 'Speedtest', 'Website that measures internet speed. Nothing to install.', true],
];

export interface LinkEntry {
  id: string;
  kind: 'page' | 'software';
  description: string;
}

export function systemPages(mac = isMac()): LinkEntry[] {
  return PAGES.filter(([, , m]) => !mac || m !== null).map(([id, text, m]) => ({
    id,
    kind: 'page',
    description: mac && typeof m === 'string' ? m : text,
  }));
}

export function recommendedSoftware(mac = isMac()): LinkEntry[] {
  return PROGRAMS.filter(([, , , onMac]) => !mac || onMac).map(([id, name, text]) => ({ id, kind: 'software', description: `${name}: ${text}` }));
}

export const softwareName = (id: string) => PROGRAMS.find(([p]) => p === id)?.[1] ?? id;

export const assistantLinks = (mac = isMac()) => [...systemPages(mac), ...recommendedSoftware(mac)];
