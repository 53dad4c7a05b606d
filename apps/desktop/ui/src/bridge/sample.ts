// Built-in answers for a page opened in a plain browser, so every screen can be
// shown and worked on without the native core. Every builder returns a fresh
// object: screens may change what they get.

import { isMac } from '../platform';
import type { Finding, StartupEntry, Topic, TopicReport } from './reports';

const TOPIC_FINDINGS: Record<Topic, string[]> = {
  disk: ['disk_low'],
  slow: ['startup_many', 'restart_needed', 'updates_old', 'disk_low'],
  adware: ['browser_extensions', 'notify_sites'],
  all: ['disk_low', 'startup_many', 'restart_needed', 'updates_old', 'browser_extensions', 'notify_sites'],
};

const DAY = 86_400;
const nowSecs = () => Math.floor(Date.now() / 1000);

// ---- startup items ---------------------------------------------------------

const DESCRIPTIONS: Record<string, Record<string, string>> = {
  music: {
    en: 'Music player. It does not need to start with the computer.',
    uk: 'Музичний програвач. Йому не потрібно запускатися разом з комп’ютером.',
    de: 'Musikplayer. Er muss nicht mit dem Computer starten.',
    es: 'Reproductor de música. No necesita iniciarse con el ordenador.',
    fr: 'Lecteur de musique. Il n’a pas besoin de démarrer avec l’ordinateur.',
    it: 'Lettore musicale. Non serve che si avvii con il computer.',
    nl: 'Muziekspeler. Hoeft niet met de computer mee te starten.',
    pl: 'Odtwarzacz muzyki. Nie musi uruchamiać się razem z komputerem.',
    'pt-BR': 'Player de música. Não precisa iniciar com o computador.',
    tr: 'Müzik çalar. Bilgisayarla birlikte başlaması gerekmez.',
    ja: '音楽プレーヤーです。コンピューターと同時に起動する必要はありません。',
    ko: '음악 플레이어입니다. 컴퓨터와 함께 시작할 필요가 없습니다.',
    cs: 'Hudební přehrávač. Nemusí se spouštět s počítačem.',
    ro: 'Player de muzică. Nu trebuie să pornească odată cu calculatorul.',
    hu: 'Zenelejátszó. Nem kell a számítógéppel együtt indulnia.',
    id: 'Pemutar musik. Tidak perlu berjalan saat komputer dinyalakan.',
    sv: 'Musikspelare. Den behöver inte starta med datorn.',
    nb: 'Musikkspiller. Den trenger ikke å starte med datamaskinen.',
    da: 'Musikafspiller. Den behøver ikke at starte med computeren.',
  },
  chat: {
    en: 'Chat and meetings app. Open it when you need it.',
    uk: 'Застосунок для чатів і зустрічей. Відкривайте його, коли потрібно.',
    de: 'App für Chats und Besprechungen. Öffnen Sie sie bei Bedarf.',
    es: 'App de chat y reuniones. Ábrela cuando la necesites.',
    fr: 'Application de discussion et de réunions. Ouvrez-la quand vous en avez besoin.',
    it: 'App per chat e riunioni. Aprila quando ti serve.',
    nl: 'App voor chatten en vergaderen. Open hem wanneer je hem nodig hebt.',
    pl: 'Aplikacja do czatów i spotkań. Otwieraj ją, gdy jest potrzebna.',
    'pt-BR': 'App de chat e reuniões. Abra quando precisar.',
    tr: 'Sohbet ve toplantı uygulaması. Gerektiğinde açın.',
    ja: 'チャットと会議のアプリです。必要なときに開いてください。',
    ko: '채팅 및 회의 앱입니다. 필요할 때 여세요.',
    cs: 'Aplikace pro chat a schůzky. Otevřete ji, až ji budete potřebovat.',
    ro: 'Aplicație de chat și întâlniri. Deschide-o când ai nevoie.',
    hu: 'Csevegő- és értekezletalkalmazás. Nyissa meg, amikor szüksége van rá.',
    id: 'Aplikasi obrolan dan rapat. Buka saat Anda membutuhkannya.',
    sv: 'App för chatt och möten. Öppna den när du behöver den.',
    nb: 'App for chat og møter. Åpne den når du trenger den.',
    da: 'App til chat og møder. Åbn den, når du har brug for den.',
  },
  cloud: {
    en: 'Keeps files in sync with the cloud. It can start later without losing anything.',
    uk: 'Синхронізує файли з хмарою. Може запускатися пізніше, нічого не втрачаючи.',
    de: 'Gleicht Dateien mit der Cloud ab. Kann später starten, ohne dass etwas verloren geht.',
    es: 'Sincroniza archivos con la nube. Puede iniciarse más tarde sin perder nada.',
    fr: 'Synchronise les fichiers avec le cloud. Il peut démarrer plus tard sans rien perdre.',
    it: 'Sincronizza i file con il cloud. Può avviarsi più tardi senza perdere nulla.',
    nl: 'Houdt bestanden gelijk met de cloud. Kan later starten zonder iets te verliezen.',
    pl: 'Synchronizuje pliki z chmurą. Może uruchomić się później bez utraty danych.',
    'pt-BR': 'Sincroniza arquivos com a nuvem. Pode iniciar depois sem perder nada.',
    tr: 'Dosyaları bulutla eşitler. Hiçbir şey kaybetmeden daha sonra başlayabilir.',
    ja: 'ファイルをクラウドと同期します。後から起動しても何も失われません。',
    ko: '파일을 클라우드와 동기화합니다. 나중에 시작해도 잃는 것이 없습니다.',
    cs: 'Synchronizuje soubory s cloudem. Může se spustit později, nic se neztratí.',
    ro: 'Sincronizează fișierele cu cloudul. Poate porni mai târziu fără să se piardă ceva.',
    hu: 'Szinkronizálja a fájlokat a felhővel. Később is elindulhat, semmi sem vész el.',
    id: 'Menyinkronkan file dengan cloud. Bisa dimulai nanti tanpa kehilangan apa pun.',
    sv: 'Synkroniserar filer med molnet. Den kan starta senare utan att något går förlorat.',
    nb: 'Synkroniserer filer med skyen. Den kan starte senere uten at noe går tapt.',
    da: 'Synkroniserer filer med skyen. Den kan starte senere, uden at noget går tabt.',
  },
  updater: {
    en: 'Looks for updates of one program. The program checks by itself when you open it.',
    uk: 'Шукає оновлення однієї програми. Програма сама перевіряє їх, коли ви її відкриваєте.',
    de: 'Sucht Updates für ein Programm. Das Programm prüft das selbst, wenn Sie es öffnen.',
    es: 'Busca actualizaciones de un programa. El programa lo comprueba al abrirlo.',
    fr: 'Recherche les mises à jour d’un programme. Le programme vérifie lui-même à l’ouverture.',
    it: 'Cerca aggiornamenti di un programma. Il programma controlla da solo quando lo apri.',
    nl: 'Zoekt updates voor één programma. Het programma controleert dat zelf als je het opent.',
    pl: 'Szuka aktualizacji jednego programu. Program sprawdza je sam po otwarciu.',
    'pt-BR': 'Procura atualizações de um programa. O programa verifica sozinho ao ser aberto.',
    tr: 'Bir programın güncellemelerini arar. Program açıldığında bunu kendisi yapar.',
    ja: '1つのプログラムの更新を探します。プログラムを開くと自動で確認されます。',
    ko: '한 프로그램의 업데이트를 찾습니다. 프로그램을 열면 스스로 확인합니다.',
    cs: 'Hledá aktualizace jednoho programu. Program je zkontroluje sám po otevření.',
    ro: 'Caută actualizări pentru un program. Programul verifică singur când îl deschizi.',
    hu: 'Egy program frissítéseit keresi. A program megnyitáskor magától is ellenőrzi.',
    id: 'Mencari pembaruan satu program. Program memeriksanya sendiri saat dibuka.',
    sv: 'Letar efter uppdateringar för ett program. Programmet kollar själv när du öppnar det.',
    nb: 'Ser etter oppdateringer for ett program. Programmet sjekker selv når du åpner det.',
    da: 'Søger efter opdateringer til ét program. Programmet tjekker selv, når du åbner det.',
  },
};

function startupId(label: string, runName: string): string {
  return isMac() ? `LA:${label}` : `HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|${runName}`;
}

export function sampleStartup(): StartupEntry[] {
  const d = (k: string) => ({ ...DESCRIPTIONS[k] });
  const items: StartupEntry[] = [
    { id: startupId('com.spotify.client.startuphelper', 'Spotify'), name: 'Spotify', publisher: 'Spotify AB', enabled: true, class: 'candidate', description: d('music'), can_change: true },
    { id: startupId('com.microsoft.teams.launcher', 'Teams'), name: 'Microsoft Teams', publisher: 'Microsoft Corporation', enabled: true, class: 'candidate', description: d('chat'), can_change: true },
    { id: startupId('com.getdropbox.dropbox.helper', 'Dropbox'), name: 'Dropbox', publisher: 'Dropbox, Inc.', enabled: true, class: 'candidate', description: d('cloud'), can_change: true },
    { id: startupId('com.adobe.ARMDCHelper', 'AdobeUpdater'), name: 'Adobe Updater', publisher: 'Adobe Inc.', enabled: true, class: 'candidate', description: d('updater'), can_change: true },
    { id: startupId('us.zoom.updater.login.check', 'ZoomLauncher'), name: 'Zoom', publisher: 'Zoom Video Communications, Inc.', enabled: true, class: 'candidate', description: d('chat'), can_change: true },
    { id: startupId('com.example.helperd', 'HelperService'), name: 'helperd', publisher: null, enabled: true, class: 'unknown', description: null, can_change: false },
    { id: startupId('com.skype.skype.launcher', 'Skype'), name: 'Skype', publisher: 'Skype Communications', enabled: false, class: 'candidate', description: d('chat'), can_change: true },
  ];
  if (!isMac()) {
    items.splice(5, 0, { id: startupId('', 'RtkAudUService'), name: 'Realtek Audio', publisher: 'Realtek Semiconductor', enabled: true, class: 'essential', description: null, can_change: true });
  }
  return items;
}

// ---- files -----------------------------------------------------------------

export function sampleBigFiles() {
  return [
    { id: '3f9a1c0e5b7d2a41', name: isMac() ? 'Holiday 2023.mov' : 'Holiday 2023.mp4', folder: 'videos', bytes: 4_200_000_000, days_old: 410, installer: false },
    { id: '8c21d4e6f0a9b375', name: isMac() ? 'Xcode_15.dmg' : 'VisualStudioSetup.exe', folder: 'downloads', bytes: 3_100_000_000, days_old: 220, installer: true },
    { id: 'a07e93b2c4d51f68', name: 'Photos backup.zip', folder: 'documents', bytes: 1_800_000_000, days_old: 95, installer: false },
    { id: 'd45b2e81f6c09a73', name: isMac() ? 'Zoom.pkg' : 'ZoomInstaller.msi', folder: 'downloads', bytes: 320_000_000, days_old: 64, installer: true },
  ];
}

export function sampleDuplicates() {
  return [
    {
      id: '1b6e0f2a9c3d8e47',
      bytes: 850_000_000,
      files: [
        { id: '5e2c7a1f0b9d4c36', name: 'Wedding.mp4', folder: 'videos', bytes: 850_000_000, days_old: 300, installer: false },
        { id: '9f4a3b8e2d1c0675', name: 'Wedding (1).mp4', folder: 'downloads', bytes: 850_000_000, days_old: 120, installer: false },
      ],
      sure: true,
    },
    {
      id: '7d3c9e5a1f2b0846',
      bytes: 240_000_000,
      files: [
        { id: '0c8b6d4e2a7f1935', name: 'Taxes 2024.pdf', folder: 'documents', bytes: 240_000_000, days_old: 200, installer: false },
        { id: '4a1e7c9b3d5f2086', name: 'Taxes 2024.pdf', folder: 'desktop', bytes: 240_000_000, days_old: 30, installer: false },
      ],
      sure: false,
    },
  ];
}

// ---- reports ---------------------------------------------------------------

function diskLow(): Finding {
  return {
    id: 'disk_low',
    severity: 'slows_pc',
    title_key: 'finding.disk_low.title',
    body_key: 'finding.disk_low.body',
    args: { clean_bytes: 1_400_000_000, drive: isMac() ? 'Macintosh HD' : 'C', free_gb: 9 },
    recipe_id: 'free_disk_space',
    params: { areas: ['user_temp', 'browser_cache', 'crash_dumps'], bytes: 1_400_000_000 },
  };
}

function startupMany(): Finding {
  const items = sampleStartup().slice(0, 3);
  return {
    id: 'startup_many',
    severity: 'slows_pc',
    title_key: 'finding.startup_many.title_slow',
    body_key: 'finding.startup_many.body',
    args: { count: 3, names: items.map((i) => i.name).join(', '), secs: 14, selected: 3 },
    recipe_id: 'disable_startup_items',
    params: { items: items.map((i) => i.id) },
  };
}

function finding(id: string, severity: Finding['severity'], args: Record<string, unknown>): Finding {
  return { id, severity, title_key: `finding.${id}.title`, body_key: `finding.${id}.body`, args, recipe_id: null, params: {} };
}

export function sampleScan() {
  return {
    findings: [
      finding('antivirus_off', 'security', {}),
      diskLow(),
      startupMany(),
      finding('restart_needed', 'suggestion', { update_waiting: true, uptime_days: 21 }),
      finding('updates_old', 'suggestion', { days: 61 }),
    ],
    fine: [] as string[],
    defender_scan: false,
    demo: true,
  };
}

const NOTIFY_SITES = ['https://news.example.com', 'https://deals.example.net', 'https://weather.example.org'];
const PROFILE_BROWSER = () => (isMac() ? 'chrome' : 'chrome');

function notifySites(): Finding {
  const b = PROFILE_BROWSER();
  return {
    ...finding('notify_sites', 'suggestion', { count: 2 }),
    recipe_id: 'block_notifications',
    params: { items: NOTIFY_SITES.slice(0, 2).map((s) => `${b}|Default|${s}`) },
  };
}

function topicFindings(): Finding[] {
  return [
    diskLow(),
    startupMany(),
    finding('restart_needed', 'suggestion', { update_waiting: true, uptime_days: 21 }),
    finding('updates_old', 'suggestion', { days: 61 }),
    finding('browser_extensions', 'suggestion', { browser: 'chrome', count: 1 }),
    notifySites(),
  ];
}

function sampleCleanable(): [string, { bytes: number; files: number }][] {
  const list: [string, { bytes: number; files: number }][] = [
    ['user_temp', { bytes: 620_000_000, files: 4_130 }],
    ['browser_cache', { bytes: 540_000_000, files: 12_480 }],
    ['crash_dumps', { bytes: 240_000_000, files: 37 }],
    ['recycle_bin', { bytes: 1_100_000_000, files: 214 }],
  ];
  if (!isMac()) list.push(['update_cache', { bytes: 2_300_000_000, files: 860 }]);
  return list;
}

function sampleBrowsers() {
  const main = {
    browser: 'chrome',
    extensions: [
      { id: 'cjpalhdlnbpafiamejdnhcphjbkeiagm', name: 'uBlock Origin', enabled: true, from_store: true, all_sites: false, by_other_program: false },
      { id: 'kdhgfeiaombhjpcnnlhhamgljhdkoaip', name: 'Coupon Finder', enabled: true, from_store: false, all_sites: true, by_other_program: true },
    ],
    search_host: 'search.example.net',
    profile: 'Default',
    notify_sites: [...NOTIFY_SITES],
    limited: false,
  };
  if (isMac()) return [main];
  return [main, { browser: 'edge', extensions: [], search_host: null, profile: 'Default', notify_sites: [], limited: false }];
}

function sampleApps(ago: number[]) {
  const apps = isMac()
    ? [
        { id: 'com.example.PDFMaster', name: 'PDF Master', publisher: 'Example Soft', days_ago: ago[0] },
        { id: 'com.example.CleanMyDisk', name: 'Clean My Disk', publisher: null, days_ago: ago[1] },
      ]
    : [
        { id: '{7A1F2C34-5B6D-4E8F-9A0B-1C2D3E4F5A6B}', name: 'PDF Master', publisher: 'Example Soft', days_ago: ago[0] },
        { id: '{0B9C8D7E-6F5A-4B3C-2D1E-0F9A8B7C6D5E}', name: 'Driver Booster Free', publisher: null, days_ago: ago[1] },
      ];
  return apps;
}

export function sampleTopic(topic: Topic): TopicReport {
  const wanted = TOPIC_FINDINGS[topic];
  const diskPart = topic === 'disk' || topic === 'slow' || topic === 'all';
  const slowPart = topic === 'slow' || topic === 'all';
  const adwarePart = topic === 'adware' || topic === 'all';
  return {
    topic,
    findings: topicFindings().filter((f) => wanted.includes(f.id)),
    system_drive: diskPart
      ? { letter: isMac() ? 'Macintosh HD' : 'C', total_bytes: 256_000_000_000, free_bytes: 9_000_000_000, is_system: true }
      : null,
    cleanable: diskPart ? sampleCleanable() : [],
    startup: slowPart ? sampleStartup() : [],
    uptime_days: slowPart ? 21 : null,
    security:
      adwarePart && !isMac()
        ? { defender_enabled: true, realtime_protection: true, definitions_age_days: 2, other_antivirus: [] as string[] }
        : null,
    browsers: adwarePart ? sampleBrowsers() : [],
    recent_apps: adwarePart ? sampleApps([3, 12]) : [],
    new_apps: adwarePart ? sampleApps([3, 12]).slice(0, 1) : [],
    defender_scan: false,
    fine: [] as string[],
    demo: true,
  };
}

export const NET_STEPS = ['adapter', 'connection', 'address', 'router', 'names', 'internet'] as const;

export function sampleNetwork() {
  return {
    steps: [
      ['adapter', 'ok'],
      ['connection', 'ok'],
      ['address', 'ok'],
      ['router', 'failed'],
      ['names', 'failed'],
      ['internet', 'failed'],
    ] as [string, string][],
    problem: 'router_unreachable',
    wifi: true,
    vpn_active: false,
    admin_helper: false,
    demo: true,
  };
}

export function sampleRepairStatus() {
  const all = ['print_queue', 'sound_service', 'sound_on', 'sound_device', 'shell', 'windows_update', 'store', 'system_files', 'dns', 'bluetooth', 'search_index', 'font_cache', 'disk_check'];
  // A Mac has no Windows Update, no Microsoft Store and no system file repair, and keeps no days since an update.
  const mac = isMac();
  const parts = mac ? all.filter((p) => !['windows_update', 'store', 'system_files'].includes(p)) : all;
  return {
    status: {
      available: parts,
      print_jobs: 2,
      print_error: true,
      spooler_stopped: false,
      muted: true,
      volume: 30,
      audio_stopped: false,
      sound_outputs: 2,
      sound_devices: [
        { id: 'speakers', name: isMac() ? 'MacBook Speakers' : 'Speakers (Realtek Audio)', default: true },
        { id: 'headphones', name: 'Headphones', default: false },
      ],
      update_days: mac ? null : 12,
      printer_online: true,
    },
    demo: true,
  };
}

export function sampleAppUpdates() {
  if (isMac()) return [];
  return [
    { id: 'Mozilla.Firefox', name: 'Mozilla Firefox', version: '126.0', available: '128.0.3' },
    { id: 'VideoLAN.VLC', name: 'VLC media player', version: '3.0.18', available: '3.0.21' },
    { id: '7zip.7zip', name: '7-Zip', version: '23.01', available: '24.08' },
  ];
}

export function sampleSystemUpdates(): string[] {
  return isMac() ? ['macOS Sonoma 14.6.1'] : [];
}

export function sampleHardware() {
  return {
    battery: { health_pct: 72, cycles: 412, service: false },
    disks: [{ name: isMac() ? 'APPLE SSD AP0512Q' : 'Samsung SSD 860 EVO 500GB', healthy: true }],
    devices: [{ name: 'Bluetooth Adapter', code: 28 }],
    ssd_worn: null,
  };
}

export function sampleHeavyApps() {
  return [
    { id: 'Google Chrome', name: 'Google Chrome', cpu_pct: 34, mem_mb: 2_650 },
    { id: 'Microsoft Teams', name: 'Microsoft Teams', cpu_pct: 8, mem_mb: 1_120 },
  ];
}

export function sampleBackup() {
  return { cloud_folders: [] as string[], system_backup: false };
}

function counts(c: Partial<Record<string, number>>) {
  return {
    restarts: 0, blue_screens: 0, driver_resets: 0, hardware_errors: 0, disk_errors: 0, app_crashes: 0, app_hangs: 0,
    ...c,
  };
}

export function sampleStability() {
  const now = nowSecs();
  const app = isMac() ? 'Photos' : 'Excel';
  const timeline: { kind: string; at: number; app: string | null }[] = [
    { kind: 'app_crash', at: now - 1 * DAY, app },
    { kind: 'app_crash', at: now - 4 * DAY, app },
    { kind: 'unexpected_restart', at: now - 6 * DAY, app: null },
    { kind: 'app_crash', at: now - 9 * DAY, app },
  ];
  if (isMac()) {
    return {
      last30: counts({ restarts: 1, app_crashes: 3 }),
      prev30: counts({ app_crashes: 1 }),
      groups: [{ id: 'app_closing', app, count: 3, confidence: 'confirmed' }],
      timeline,
    };
  }
  timeline.push(
    { kind: 'blue_screen', at: now - 12 * DAY, app: null },
    { kind: 'driver_reset', at: now - 12 * DAY - 3600, app: null },
    { kind: 'driver_reset', at: now - 15 * DAY, app: null },
  );
  return {
    last30: counts({ restarts: 1, blue_screens: 1, driver_resets: 2, app_crashes: 3 }),
    prev30: counts({ app_crashes: 1 }),
    groups: [
      { id: 'video_driver', resets: 2, crashes: 1, confidence: 'probable' },
      { id: 'app_closing', app, count: 3, confidence: 'confirmed' },
    ],
    timeline,
  };
}

export function sampleBootTimes() {
  const now = nowSecs();
  const secs = [74, 70, 71, 68, 52, 49, 47, 48];
  // The last boot is 5 days ago; the ones before lie 5 days apart each.
  return secs.map((s, i) => ({ at: now - (5 + 5 * (secs.length - 1 - i)) * DAY, secs: s }));
}

export function sampleUpgradeAdvice() {
  return {
    main: { kind: 'ssd' },
    specs: { ram_mb: 8_078, ram_upgradable: true, system_disk: 'hdd', cpu: 'Intel(R) Core(TM) i5-7200U CPU @ 2.50GHz', cpu_cores: 2 },
    load: {
      days: 4,
      samples: 210,
      memory_full_pct: 18,
      cpu_busy_pct: 22,
      swap_heavy_pct: 9,
      heat_samples: 210,
      hot_pct: 3,
      charger_samples: 120,
      charger_weak_pct: 0,
    },
  };
}

/** Change keys for a fix request, as the native preview would name them. */
export function previewKeys(recipeId: string, params: Record<string, unknown>): string[] {
  const items = Array.isArray(params.items) ? (params.items as unknown[]).map(String) : [];
  const areas = Array.isArray(params.areas) ? (params.areas as unknown[]).map(String) : [];
  if (recipeId === 'disable_startup_items') {
    return items.map((id) => `action.startup_disable.item:${id.slice(id.lastIndexOf(':') + 1)}`);
  }
  if (recipeId === 'free_disk_space') return areas.map((a) => `action.disk_clean.area.${a}`);
  return [`action.network.${recipeId}`];
}
