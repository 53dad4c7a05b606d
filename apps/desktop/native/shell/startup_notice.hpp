#pragma once
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>

namespace kolvex::shell {

// What the owner is told when Kolvex does not open, in their language: a
// program started from the Dock has no other way to say it.
enum class StartupNotice {
  data_folder_of_another_user,  // names the folder
  data_folder_open_to_others,   // names the folder
  no_private_place,
  not_answering,
};

struct StartupNoticeText {
  QString title;
  QString body;
  QString button;
};

// The notice in the first of `languages` (tags such as "de-DE" or "pt-BR",
// the owner's preferred first) that Kolvex speaks, matched as the page
// matches them; English otherwise. `folder` fills in the folder it names.
StartupNoticeText startup_notice_text(StartupNotice notice, const QString& folder, const QStringList& languages);

// The notice as a box, not yet shown. Its texts are plain text: a folder's
// name may hold anything, markup included.
std::unique_ptr<QMessageBox> startup_notice_box(const StartupNoticeText& text);

// Whether this run has a screen the owner can see: not so on the platforms
// that draw nowhere (offscreen, minimal).
bool can_be_seen();

// Shows the notice in the system's preferred language and waits until the
// owner closes it. Where nothing shown could be seen, it goes to standard
// error instead, and nothing waits.
void show_startup_notice(StartupNotice notice, const QString& folder);

}  // namespace kolvex::shell
