#pragma once
// Where Kolvex keeps track of itself, and what of its application-data folder
// it may trust. Kolvex rolls back half-done fixes from the journal in that
// folder as its owner, and its page keeps the owner's conversations there, so
// nothing in it that another user could have made or changed is opened.
#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kolvex::shell {

// Fine when `path` is a folder itself (not a link to one) that belongs to
// `uid` and that no one else may enter, read or write.
std::expected<void, std::string> check_owner_only_folder(const std::string& path, uid_t uid);

// A name beside `name`, for what of this user's is moved out of the way;
// never the same twice in one process, whoever asks.
std::string aside_name(const std::string& name);

// The private folder a launch keeps its locks and socket in, and what was
// mended on the way to it (each a sentence for the log).
struct InstancePlace {
  std::string folder;
  // A second folder of this user's outside the data folder, which every
  // launch for the same data folder finds alike whatever becomes of the data
  // folder meanwhile (renamed, its run folder or socket removed, a file in
  // its place mended): the one Kolvex locks and listens there too. Empty
  // where there is none, or where `folder` is that place already.
  std::string beacon;
  // Whether the data folder is a folder of this user's, reached through no
  // link of another's and closed to others: only then is anything in it used.
  bool data_trusted = false;
  std::vector<std::string> mended;
};

// Why Kolvex cannot run safely, so it does not start and tells the owner.
struct Unsafe {
  enum Kind {
    // the data folder belongs to another user: its journal could be written
    // by them, and its fixes rolled back as this user
    foreign_data_folder,
    // others may write in the data folder and it cannot be made private
    open_data_folder,
    // no private place at all to lock and listen in
    no_private_place,
  } kind;
  std::string path;    // the folder concerned, for the owner
  std::string detail;  // for the log
};

// Finds, mends or makes the place for the instance lock and socket of the
// application-data folder `data_dir`, and the data folder itself when it is
// missing. What is Kolvex's own is put right rather than refused: the data
// folder that others may write in is made theirs to read only; its folder
// "run" is made owner-only again, made anew when a file or a link of this
// user's stands in its place, and set aside when it is another user's. A data
// folder that cannot be had, or that is reached through a link another user
// made, leaves the place in a private folder of this user that the system
// keeps (see private_base), named after `key`, which every launch for this
// data folder gives alike.
std::expected<InstancePlace, Unsafe> instance_place(
    const std::expected<std::filesystem::path, std::string>& data_dir, const std::string& key, uid_t uid);

// Makes what Kolvex opens in the data folder `data` (the journal and its
// companions, the state files, the page's folders and the run folder) this
// user's alone: what is theirs is closed to others again, however deep in
// those folders; what belongs to anyone else is set aside unopened under a
// name Kolvex never opens ("journal.db.not-yours-20250101-120000"), and a
// journal with a companion of another's goes aside whole. Call it only for a
// trusted data folder (InstancePlace::data_trusted), while holding the
// instance locks. Each sentence says what was done, for the log.
std::vector<std::string> keep_data_folder_private(const std::filesystem::path& data, uid_t uid);

// The folder of this user's own that the system keeps, whatever the
// environment says, for a run folder that cannot be in the data folder; and
// whether other users may make entries in it too (a shared temporary folder
// with its sticky bit), where names already taken are passed over. Nothing
// when there is no such folder.
struct PrivateBase {
  std::string path;
  bool shared = false;
};
std::optional<PrivateBase> private_base(uid_t uid);

// Each system's own part.
//
// Whether others than the owner may change the entry open as `fd`, which
// `st` describes: by its mode bits, and on the Mac by an access-control list
// that allows them to.
bool others_may_write(int fd, const struct stat& st);
// Takes that away again: the others' write bits, and the list's entries that
// allow writing. False when it could not.
bool close_to_others(int fd, const struct stat& st);
// Renames `from` to `to`, both in the folder `dir`, unless `to` exists.
// Zero, or the error number.
int rename_no_replace_at(int dir, const char* from, const char* to);

}  // namespace kolvex::shell
