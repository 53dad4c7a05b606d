// The canonical list of catalogue keys, by group. Braces list alternatives at
// one level (a.{b, c} is a.b and a.c); a star marks a key that exists once per
// plural category of the language. The counts count a plural key once.
export const KEY_GROUPS: [group: string, count: number, keys: string][] = [
  ["app", 1, "name"],
  ["nav", 24, "label, home, assistant, family, history, settings, mute, unmute, sign_in, account, account_label, notices_update, badge*, update.{body, failed, install, installing, installing_body, installing_notice, later, notice_body, notice_title, skip_label, title}"],
  ["home", 56, "title, lead, check, problems, more, tiles.{{slow, internet, disk, adware, print, sound, health, crashes, updates, backup, fixes, speed}.{body, title}}, status.{found*, never, ok}, status_day.{found*, ok}, ask.{label, placeholder, send, title}, area.{bad, ok, print_ok, restart*, sound_ok, unknown, warn}, groups.{help, state}, hero.{bad_lead, bad_title, checked, checked_day, more*, new, ok_lead, ok_title, tips_lead}"],
  ["assistant", 98, "title, intro, input_label, placeholder, send, thinking, answered, not_answered, do, what, irreversible, steps_title, remaining*, demo, offline, offline_button, timeout, retry, limit, error, not_set_up, fix_failed, log_label, helped, not_helped, glad, new_chat, past*, past_title, past_hint, pages_title, archive, unarchive, delete, delete_confirm, delete_yes, deleted, archived, restored, archive_title, archive_empty, archive_open*, archive_back, diagnosis_title, hide_past, show_past, voice.{mic, stop, listening, recognising, slow, slow_pc, use_small, keep_big, offer, small, download, not_now, downloading, cancel, error.{cpu, download, download_check, download_failed, download_space, mic, mic_mac, mic_win, no_mic, quiet, recognise, silent}}, off.{body, turn_on}, software.{adwcleaner, crystaldiskinfo, malwarebytes, note, open, site, speedtest, title, ublock_origin, wiztree}, image.{alt, attach, default, failed, privacy, remove, sent}, unreachable.{body, retry, title}, next_check.{full, hardware, internet, stability}"],
  ["history", 21, "title, empty, undone, undone_named, failed, expired, error, irreversible, month.{autopilot_off, autopilot_on, boot, fixes*, freed, none, title}, tabs.{changes, notices}, notices.{empty, os_off_body, os_off_open, os_off_title}"],
  ["settings", 82, "title, language, language_system, theme, theme_system, theme_light, theme_dark, assistant, assistant_on, assistant_off, privacy, sound, motion, on, off, autostart, autostart_body, chats_clear, chats_cleared, chats_kept*, auto_check, auto_check_body, usage_stats, usage_stats_body, version, autopilot, autopilot_body, upgrade_tips, upgrade_tips_body, family, family_body, family_open, documents, account, account_in, account_out, sign_in, sign_out, sign_out_error, trend_alerts, trend_alerts_body, update_check, update_checking, update_latest, update_offline, update_install, update_failed, account_via, account_in_old, account_ways, account_way, account_add, voice_mic, voice_mic_default, voice_gain, voice_gain_normal, voice_gain_higher, voice_gain_highest, voice_test, voice_test_stop, voice_test_hint, voice_test_ok, voice_test_quiet, voice_model, voice_model_body, voice_none, voice_remove, sign_out_confirm, tabs.{about, account, assistant, check, general, voice}, {account_method, account_name}.{apple, email, google, microsoft}"],
  ["scan", 15, "title, lead, checking, done, passed, waiting, step.{browsers, disk, security, startup, updates, uptime}, result.{bad, ok, warn}"],
  ["finding", 50, "disk_low.{action, action_manual, body, if_nothing, title}, {junk_files, disk_failing, antivirus_off, search_changed}.{action, body, if_nothing, title}, {restart_needed, antivirus_outdated}.{action, body*, if_nothing, title}, updates_old.{action, body*, if_nothing, title*}, startup_many.{action*, body*, if_nothing, title, title_slow*}, {browser_extensions, new_apps, notify_sites}.{action, body, if_nothing, title*}"],
  ["results", 59, "back, title*, will_do, you_can, footer, footer_cleanup, footer_manual, not_now, fix*, demo, error, fixing, fix_error, chip.{security, slows_pc, suggestion, urgent}, ok.{again, body, tip, title}, restart.{button, cancel, confirm, later, yes}, open.{backup, battery, bluetooth, camera, chrome_extensions, chrome_reset, chrome_search, date_time, default_apps, display, edge_extensions, edge_reset, edge_search, installed_apps, microphone, mouse, network_settings, notifications, power, printers, proxy_settings, recovery, safari_extensions, sound, startup_apps, storage_settings, troubleshoot, wifi, wifi_sign_in, windows_security, windows_update}, cleanup.{confirm, yes}"],
  ["network", 97, "title, lead, what_to_do, button_first, again, vpn, title_done, problem.{{no_adapter, adapter_off, not_connected, dns_broken, proxy, captive_portal, adapter_disabled}.{body, step1, step2, title}, {no_address, router_unreachable, no_internet}.{body, step1, step2, step3, title}, dns_public.step1}, {step, step_failed}.{adapter, address, connection, internet, names, router}, state.{busy, failed, ok, skipped}, {ok, wait}.{body, title}, fix.{clear_proxy, clear_proxy_helped, clear_proxy_not_helped, failed, flush_dns, flush_dns_helped, flush_dns_not_helped, flush_dns_try_public, renew_ip, renew_ip_helped, renew_ip_not_helped, renew_ip_try_restart, reset_network, reset_network_confirm, reset_network_helped, reset_network_not_helped, restart_adapter, restart_adapter_helped, restart_adapter_not_helped, turn_on_adapter, turn_on_adapter_helped, turn_on_adapter_not_helped, use_public_dns, use_public_dns_helped, use_public_dns_not_helped, use_public_dns_try_reset}"],
  ["done", 25, "title_all, title_some*, title_none, changed, undo, undoing, undone, undo_error, nothing_changed, still_there, history_hint, restore_point, no_restore_point, finish, lead_all*, lead_try, home, autopilot_title, autopilot_body, autopilot_on, family_title, family_body, family_open, autopilot_is_on, not_done"],
  ["recipe", 121, "{disable_startup_items, block_notifications, update_apps, recycle_files, recycle_copies}.{done*, failed, history, note*}, {free_disk_space, clear_proxy, turn_on_adapter, use_public_dns, sound_on, sound_device, close_apps, uninstall_app, block_extensions}.{done, failed, history, note}, {flush_dns, renew_ip, restart_adapter, clear_print_queue, restart_audio, restart_shell, reset_windows_update, reset_store, reset_network, restart_bluetooth, rebuild_search_index, reset_font_cache, reset_open_with}.{done, failed, history, no_undo, note}"],
  ["action", 31, "disk_clean.{area.{browser_cache, crash_dumps, previous_windows, recycle_bin, update_cache, user_temp}}, {startup_disable, apps_update, recycle_files, apps_close, apps_uninstall, block_extension}.item, network.{clear_proxy, enable_adapters, flush_dns, renew_ip, restart_adapter, use_public_dns}, repair.{clear_print_queue, rebuild_search_index, reset_font_cache, reset_open_with, reset_store, reset_windows_update, reset_winsock, restart_audio, restart_bluetooth, restart_shell, sound_device, sound_on}, block_notifications.site"],
  ["defender", 8, "title, idle, busy, clean, threats, error, start, running"],
  ["welcome", 11, "title, lead, promises_title, assistant_legend, assistant_body, later, start, promise.{ask, files, private, undo}"],
  ["feedback", 15, "title, label, hint, count, image_privacy, attach, attach_more, send, sending, result.{error, limit, not_set_up, offline, sent, unauthorized}"],
  ["topic", 159, "again, disk.{checking, title, title_unknown, free_of, can_go, nothing, safe, free_button, bar_label, previous_windows_warn, big.{title, intro, show, looking, none, pick, installer, today, yesterday, days*, months*, years*, move_none, move*, confirm, yes, failed, where, list, folder.{desktop, documents, downloads, pictures, videos}}, area.{browser_cache, crash_dumps, previous_windows, recycle_bin, update_cache, user_temp}, more.{body, title}, legend.{free, freeable, used}, dup.{confirm, copies*, failed, find, intro, looking, move*, move_none, none, pick, pick_all, reading, stop, stopped, title, unpick_all, unsure, which}}, slow.{checking, title, lead*, no_publisher, disk_body, disk_button, section, class.{candidate, essential, unknown}, startup.{already_off*, apply*, fewer, hint, keep, manual, more*, need, needed, none, not_needed, switch, title, to_history, undo_hint*}, restart.{fine*, title*}, now.{check, checking, close, failed, hint, intro, none, title, usage}}, adware.{checking, title, lead, protected, protected_by, protected_body, section, browsers_ok, browsers_ok_body, browser.{none, reset_hint_chrome, reset_hint_edge, safari_hint, title, turn_off_hint}, ext.{all_sites, disabled, fine, not_store, other_program, turn_off, turn_off_failed, turn_off_name, turning_off}, recent.{confirm, confirm_mac, days_ago*, failed, failed_mac, hint, hint_remove, none, remove, remove_name, removing, title, today, yesterday}, notify.{apply*, close, hint, none, retry, switch, title}}, all.{checking, lead, disk, slow, adware, alone, summary, lead_pick, new_apps.{area, body*, mine*, noted*, remove, title*}}"],
  ["window", 4, "minimize, maximize, restore, close"],
  ["tray", 6, "open, quit, tooltip, hint_title, hint_body, tooltip_new"],
  ["auto", 5, "title*, open, close, fine, fine_body"],
  ["repair", 147, "title, lead, all, speed.{title, intro, run, again, running, result, signal, failed, advice.{fast, ok, slow, weak_signal}}, print.{ok, stopped, stuck*, test, test_failed, test_open, test_sent, title, unknown, waiting*}, sound.{device, no_outputs, off, ok, stopped, test, title, unknown}, {shell, store, dns, bluetooth, search_index, font_cache, open_with}.{body, title}, other.{ask, body, title}, will.{apps, bluetooth, disk_check, dns, font_cache, open_with, print_queue, search_index, shell, sound_on, sound_service, store, system_files, windows_update}, fix.{bluetooth, disk_check, dns, font_cache, open_with, print_queue, search_index, shell, sound_device, sound_on, sound_service, store, system_files, windows_update}, confirm.{no, print_queue, windows_update, yes}, update.{ok*, stuck*, title, today, unknown, yesterday}, system.{body, done_failed, done_ok, running, title}, apps.{app_store, checking, confirm, found*, mac_none, mac_open, mac_system*, new_version, none, switch, title, update*, updating, versions}, health.{battery_fast, battery_ok, battery_service, battery_worn, charger_weak, cool, devices_bad, devices_ok, disk_bad, disk_ok, hot, memory_ok, memory_short, ssd_worn, title}, backup.{cloud_docs, none, setup, system_on, title}, print_page.{colors, colors_hint, edges, edges_hint, gray, gray_hint, intro, printed, sample, text, text_hint, title}, disk_check.{ask, ask_button, bad, body, busy, failed, ok, title}"],
  ["autopilot", 1, "notice"],
  ["family", 106, "title, lead, computer, not_shared, checked, all_fine, suggest, no_fix, failed, strip, list_label, this_computer, add, rename, rename_label, rename_hint, how, all, more, stale, fine_then, here.{name, name_hint, share, title, what}, state.{declined, done, waiting}, inbox.{body, not_now, show, title, title_someone}, join.{body, button, code, failed, from_link, full, not_found, share, sign_in, sign_in_button, title, title_more}, invite.{body, button, copied, copy, failed, full, hint, link_hint, sign_in, title}, linked.{body, confirm, leave, title}, joined.{body, confirm, failed, leave, title}, free.{body, title}, watch.{body, confirm, stop, stop_yes, title}, row.{asks, days*, fine, look, not_shared, private, shared, unknown}, help.{call, call_failed, calling, done, done_failed, sorted, title}, ask.{close, failed, limit, open, other, send, sent, text, text_hint, waiting, what, who, will_call}, can.{assistant, hand, help, suggest, title}, left"],
  ["upgrade", 28, "title, cost, ask_button, main.{battery, memory, memory_fixed, none, processor, replace_disk, ssd, watching*}, gain.{battery, memory, replace_disk, ssd}, ask.{battery, memory, memory_fixed, processor, replace_disk, ssd}, details.{cpu, disk_hdd, disk_ssd, disk_unknown, load, memory, toggle}"],
  ["legal", 2, "terms, privacy"],
  ["extra", 44, "unknown, ignore, ignored, unignore, internet.{ok, problem, step, title}, devices.{ok, print, printer_offline, sound, sound_off, step, title, updates*}, app_updates.{ok, some, step, title}, hardware.{battery, battery_service, devices, disk, ok, ssd_worn, step, title}, backup.{none, ok, step, title}, stability.{apps, disk, hardware, ok, restarts, step, title, video}, copies.{none, some, step, title}"],
  ["account", 5, "title, lead, done_title, done_home, done_family"],
  ["safari_access", 6, "title, body, allow, later, restart_body, restart"],
  ["details", 12, "toggle, serious, if_nothing, kolvex, undo, severity.{security, slows_pc, suggestion, urgent}, undo_kind.{clean, none, undo}"],
  ["stability", 38, "title, none, period, more, less, group.{video_driver.{action, body, body_tied, title}, {hardware, restarts, app_closing, disk}.{action, body, title}}, count.{app_crashes, app_hangs, blue_screens, disk_errors, driver_resets, hardware_errors, restarts}, confidence.{confirmed, probable, unknown}, kind.{app_crash, app_hang, blue_screen, disk_error, driver_reset, hardware_error, unexpected_restart}"],
  ["trends", 11, "title, learning, local, space.{falling, full_at, rising, steady}, alert.{body, boot, crashes, space}"],
  ["notices", 1, "go.history"],
  ["screen_error", 3, "title, body, home"],
  ["signin", 30, "title, title_link, hint, hint_link, email, email_link, email_hint, soon, back, send, google, microsoft, apple, browser_title, browser, sent_title, sent, sent_hint, code, other_email, again, confirm, page_title, page, problem.{limit, offline, not_ready, wrong, expired, late}"],
];

export const MAC_KEY_GROUPS: [group: string, count: number, keys: string][] = [
  ["action", 3, "disk_clean.area.recycle_bin, repair.{rebuild_search_index, restart_shell}"],
  ["assistant", 1, "software.malwarebytes"],
  ["finding", 12, "antivirus_off.{action, body, title}, disk_failing.body, disk_low.{action_manual, body, title}, new_apps.action, startup_many.{body*, title}, updates_old.{action, title*}"],
  ["home", 4, "tiles.{{crashes, updates}.body, fixes.{body, title}}"],
  ["nav", 1, "update.body"],
  ["network", 3, "problem.{{adapter_disabled, no_adapter, proxy}.body}"],
  ["recipe", 16, "disable_startup_items.history, flush_dns.{no_undo, note}, {recycle_copies, recycle_files}.{done*, history, note*}, restart_shell.{done, failed, history, no_undo, note}, uninstall_app.{done, note}"],
  ["repair", 14, "apps.confirm, backup.{cloud_docs, system_on}, disk_check.bad, fix.{search_index, shell}, search_index.title, shell.{body, title}, will.{bluetooth, disk_check, font_cache, search_index, shell}"],
  ["results", 12, "demo, cleanup.confirm, ok.tip, open.{backup, default_apps, installed_apps, mouse, power, startup_apps, storage_settings, windows_security, windows_update}"],
  ["scan", 2, "step.{startup, updates}"],
  ["settings", 4, "autopilot_body, autostart, language_system, theme_system"],
  ["stability", 2, "count.blue_screens, kind.blue_screen"],
  ["topic", 30, "all.{new_apps.{body*, mine*, noted*, remove, title*}}, disk.{title, area.recycle_bin, {big, dup}.{confirm, move*, pick}, big.folder.{desktop, documents, downloads, pictures, videos}, more.body}, slow.{checking, disk_body, lead*, title, class.essential, startup.{hint, manual, switch, title}}, adware.{protected, protected_body}"],
  ["tray", 1, "hint_body"],
  ["upgrade", 1, "gain.ssd"],
  ["welcome", 1, "title"],
];

export interface KeySpec {
  key: string;
  plural: boolean;
}

// Parses the brace notation into keys. Grammar:
//   list := item (',' item)*      item := seg ('.' seg)*
//   seg  := name '*'? | '{' list '}'
export function expandKeys(spec: string): KeySpec[] {
  let pos = 0;
  const src = spec.replace(/\s+/g, '');

  function list(): KeySpec[] {
    const out: KeySpec[] = [...item()];
    while (src[pos] === ',') {
      pos++;
      out.push(...item());
    }
    return out;
  }
  function item(): KeySpec[] {
    let acc = seg();
    while (src[pos] === '.') {
      pos++;
      const next = seg();
      const joined: KeySpec[] = [];
      for (const a of acc) for (const b of next) joined.push({ key: `${a.key}.${b.key}`, plural: a.plural || b.plural });
      acc = joined;
    }
    return acc;
  }
  function seg(): KeySpec[] {
    if (src[pos] === '{') {
      pos++;
      const inner = list();
      if (src[pos] !== '}') throw new Error(`expected } at ${pos} in ${spec}`);
      pos++;
      return inner;
    }
    const m = /^[A-Za-z0-9_]+/.exec(src.slice(pos));
    if (!m) throw new Error(`expected a name at ${pos} in ${spec}`);
    pos += m[0].length;
    let plural = false;
    if (src[pos] === '*') {
      plural = true;
      pos++;
    }
    return [{ key: m[0], plural }];
  }

  const out = list();
  if (pos !== src.length) throw new Error(`unexpected ${src[pos]} at ${pos} in ${spec}`);
  return out;
}

function expandGroups(groups: [string, number, string][]): KeySpec[] {
  return groups.flatMap(([group, , spec]) => expandKeys(spec).map((k) => ({ key: `${group}.${k.key}`, plural: k.plural })));
}

/** Every key of a base catalogue. */
export const BASE_KEYS: KeySpec[] = expandGroups(KEY_GROUPS);
/** The keys every Mac catalogue overrides. */
export const MAC_KEYS: KeySpec[] = expandGroups(MAC_KEY_GROUPS);
