#pragma once
// Every Host operation in slot order, for test doubles that must stay in step
// with the interface: X(result, name, (parameters), (argument names)).
// The names are written unqualified; expand inside a scope that sees
// kolvex::platform.
#define KOLVEX_HOST_OPERATIONS(X)                                                               \
  X(HostResult<std::vector<StartupEntry>>, startup_items, (), ())                               \
  X(HostResult<void>, set_startup_item_enabled, (const std::string& id, bool enabled),         \
    (id, enabled))                                                                              \
  X(HostResult<std::vector<Drive>>, volumes, (), ())                                            \
  X(HostResult<std::vector<DiskHealth>>, disk_health, (), ())                                   \
  X(HostResult<UpdateStatus>, update_status, (), ())                                            \
  X(HostResult<SecurityStatus>, security_status, (), ())                                        \
  X(HostResult<std::uint64_t>, boot_time, (), ())                                               \
  X(HostResult<NetworkStatus>, network_status, (), ())                                          \
  X(HostResult<bool>, ping, (const Ipv4& address), (address))                                   \
  X(HostResult<bool>, resolves, (const std::string& name, bool direct), (name, direct))         \
  X(HostResult<bool>, tcp_reachable, (const std::string& host, std::uint16_t port),            \
    (host, port))                                                                               \
  X(HostResult<InternetCheck>, internet_check, (), ())                                          \
  X(HostResult<void>, restart_system, (), ())                                                   \
  X(HostResult<void>, open_settings_page, (SystemPage page), (page))                            \
  X(HostResult<void>, open_program_site, (Website site), (site))                                \
  X(HostResult<JunkArea>, junk_size, (JunkKind kind), (kind))                                   \
  X(HostResult<CleanResult>, clean_junk, (JunkKind kind), (kind))                               \
  X(HostResult<void>, flush_dns_cache, (), ())                                                  \
  X(HostResult<void>, set_proxies_enabled, (bool on), (on))                                     \
  X(HostResult<std::vector<BrowserProfile>>, browser_profiles, (), ())                          \
  X(HostResult<std::vector<InstalledApp>>, installed_apps, (), ())                              \
  X(HostResult<AppMove>, trash_app, (const std::string& id), (id))                              \
  X(HostResult<void>, restore_app, (const std::string& from, const std::string& to),           \
    (from, to))                                                                                 \
  X(HostResult<bool>, antivirus_scan, (), ())                                                   \
  X(bool, admin_available, (), ())                                                              \
  X(HostResult<void>, create_restore_point, (), ())                                             \
  X(HostResult<std::vector<std::string>>, enable_network_services, (), ())                      \
  X(HostResult<void>, disable_network_services, (const std::vector<std::string>& services),    \
    (services))                                                                                 \
  X(HostResult<void>, renew_dhcp, (), ())                                                       \
  X(HostResult<void>, restart_network_services, (), ())                                         \
  X(HostResult<std::vector<DnsSetting>>, set_public_dns, (), ())                                \
  X(HostResult<void>, set_dns_servers, (const std::vector<DnsSetting>& settings), (settings))   \
  X(HostResult<std::vector<OutdatedApp>>, outdated_apps, (), ())                                \
  X(HostResult<void>, upgrade_apps, (const OutdatedApp& app), (app))                            \
  X(HostResult<std::vector<std::string>>, pending_system_updates, (), ())                       \
  X(HostResult<BackupStatus>, backup_status, (), ())                                            \
  X(HostResult<std::optional<std::uint8_t>>, wifi_quality, (), ())                              \
  X(HostResult<std::string>, hardware_uuid, (), ())                                             \
  X(HostResult<std::string>, machine_name, (), ())                                              \
  X(HostResult<std::vector<ProcessInfo>>, processes, (), ())                                    \
  X(HostResult<void>, quit_app, (const std::string& name), (name))                              \
  X(HostResult<HardwareHealth>, hardware_health, (), ())                                        \
  X(HostResult<std::vector<CrashReport>>, crash_reports, (), ())                                \
  X(HostResult<HardwareInfo>, hardware_info, (), ())                                            \
  X(HostResult<LoadSample>, load_sample, (), ())                                                \
  X(HostResult<std::vector<BootTime>>, boot_history, (), ())                                    \
  X(HostResult<std::vector<StartupTiming>>, startup_timings, (), ())                            \
  X(HostResult<std::vector<FileEntry>>, large_files, (), ())                                    \
  X(HostResult<std::string>, trash_file, (const FileEntry& entry), (entry))                     \
  X(HostResult<void>, put_back_file,                                                            \
    (const std::string& from, const std::optional<std::string>& trashed), (from, trashed))      \
  X(HostResult<std::optional<std::vector<DuplicateGroup>>>, find_duplicates, (), ())            \
  X(HostResult<std::vector<DuplicateGroup>>, last_duplicates, (), ())                           \
  X(HostResult<bool>, same_content, (const FileEntry& a, const FileEntry& b), (a, b))           \
  X(HostResult<std::vector<Browser>>, open_browsers, (), ())                                    \
  X(HostResult<std::vector<NotifyBefore>>, block_site_notifications,                            \
    (Browser browser, const std::string& profile, const std::vector<std::string>& sites),      \
    (browser, profile, sites))                                                                  \
  X(HostResult<void>, restore_site_notifications,                                               \
    (Browser browser, const std::string& profile, const std::vector<NotifyBefore>& before),    \
    (browser, profile, before))                                                                 \
  X(HostResult<AudioPrinterStatus>, audio_printer_status, (), ())                               \
  X(HostResult<std::uint32_t>, cancel_print_jobs, (), ())                                       \
  X(HostResult<void>, restart_audio_service, (), ())                                            \
  X(HostResult<void>, print_test_text, (), ())                                                  \
  X(HostResult<void>, set_volume, (bool muted, std::uint32_t volume), (muted, volume))          \
  X(HostResult<void>, set_default_output, (const std::string& uid), (uid))                      \
  X(HostResult<void>, relaunch_desktop_shell, (), ())                                           \
  X(HostResult<void>, cycle_bluetooth, (), ())                                                  \
  X(HostResult<void>, rebuild_search_database, (), ())                                          \
  X(HostResult<void>, remove_font_caches, (), ())                                               \
  X(HostResult<void>, rebuild_app_registry, (), ())                                             \
  X(HostResult<DiskCheck>, verify_system_disk, (), ())                                          \
  X(HostResult<void>, reset_update_components, (), ())                                          \
  X(HostResult<void>, set_extension_blocklist,                                                  \
    (Browser browser, const std::string& id, bool blocked), (browser, id, blocked))             \
  X(HostResult<bool>, extension_blocklist, (Browser browser, const std::string& id),           \
    (browser, id))                                                                              \
  X(HostResult<void>, reset_network_stack, (), ())                                              \
  X(HostResult<void>, reset_app_store_cache, (), ())                                            \
  X(HostResult<void>, start_system_file_repair, (), ())                                         \
  X(HostResult<RepairState>, system_file_repair_state, (), ())
