// The user-notification center, for a program started from its bundle.
#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>
#include <objc/runtime.h>

#include <future>
#include <mutex>

#include <kolvex/app/notify.hpp>
#include <kolvex/platform/command_runner.hpp>

namespace kolvex::app {
namespace {

std::optional<NotifyError> error_of(NSError* e) {
  if (!e) return std::nullopt;
  const char* domain = e.domain.UTF8String;
  return NotifyError{domain ? domain : "", static_cast<std::int64_t>(e.code)};
}

// Banner, list and sound, also while the program is in front.
void will_present_notification(id, SEL, UNUserNotificationCenter*, UNNotification*,
                               void (^done)(UNNotificationPresentationOptions)) {
  done(26);
}

Class delegate_class() {
  static Class cls = []() -> Class {
    Class c = objc_allocateClassPair([NSObject class], "KolvexNotificationDelegate", 0);
    // Only a class of the same name made elsewhere in the process is refused.
    if (!c) return (Class)objc_getClass("KolvexNotificationDelegate");
    if (Protocol* p = objc_getProtocol("NSObject")) class_addProtocol(c, p);
    if (Protocol* p = objc_getProtocol("UNUserNotificationCenterDelegate")) class_addProtocol(c, p);
    class_addMethod(c, @selector(userNotificationCenter:willPresentNotification:withCompletionHandler:),
                    reinterpret_cast<IMP>(will_present_notification), "v@:@@@?");
    objc_registerClassPair(c);
    return c;
  }();
  return cls;
}

NSString* ns(const std::string& s) { return [NSString stringWithUTF8String:s.c_str()] ?: @""; }

class CenterNotifier final : public Notifier {
 public:
  bool available() override { return is_app_bundle(); }

  void post(const std::string& id_text, const std::string& title_text, const std::string& body_text) override {
    // Blocks copy C++ values but would keep references as references.
    std::string id = id_text, title = title_text, body = body_text;
    @autoreleasepool {
      UNUserNotificationCenter* center = [UNUserNotificationCenter currentNotificationCenter];
      [center requestAuthorizationWithOptions:(UNAuthorizationOptionAlert | UNAuthorizationOptionSound)
                            completionHandler:^(BOOL granted, NSError* error) {
                              if (!granted) {
                                notify_log("not allowed, error " + notify_error_text(error_of(error)));
                                return;
                              }
                              UNMutableNotificationContent* content = [UNMutableNotificationContent new];
                              content.title = ns(title);
                              content.body = ns(body);
                              content.sound = [UNNotificationSound defaultSound];
                              UNNotificationRequest* request = [UNNotificationRequest requestWithIdentifier:ns(id)
                                                                                                    content:content
                                                                                                    trigger:nil];
#if !__has_feature(objc_arc)
                              [content release];
#endif
                              [[UNUserNotificationCenter currentNotificationCenter]
                                  addNotificationRequest:request
                                   withCompletionHandler:^(NSError* added) {
                                     notify_log("added, error " + notify_error_text(error_of(added)));
                                   }];
                            }];
    }
  }

  NotifyStatus status(std::chrono::steady_clock::time_point deadline) override {
    if (!is_app_bundle()) return NotifyStatus::unknown;
    auto answer = std::make_shared<std::promise<NotifyStatus>>();
    auto got = answer->get_future();
    @autoreleasepool {
      [[UNUserNotificationCenter currentNotificationCenter]
          getNotificationSettingsWithCompletionHandler:^(UNNotificationSettings* settings) {
            try {
              answer->set_value(notify_status_from_authorization(settings.authorizationStatus));
            } catch (...) {
            }
          }];
    }
    if (got.wait_until(deadline) != std::future_status::ready) return NotifyStatus::unknown;
    return got.get();
  }

  void open_settings() override {
    // open gets none of the program's open files.
    (void)platform::PosixCommandRunner().run(
        "/usr/bin/open", {"x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=com.kolvex.app"});
  }
};

}  // namespace

std::shared_ptr<Notifier> system_notifier() {
  static auto notifier = std::make_shared<CenterNotifier>();
  return notifier;
}

void install_notification_delegate() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!is_app_bundle()) return;
    // Kept for the rest of the process: the center holds its delegate weakly.
    static id delegate = [[delegate_class() alloc] init];
    [UNUserNotificationCenter currentNotificationCenter].delegate = delegate;
  });
}

}  // namespace kolvex::app
