#include "data_place.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cerrno>

namespace kolvex::shell {

namespace {

// The temporary folder the system keeps for each user (not the one the
// environment names, which depends on how Kolvex was started): short and
// owner-only.
std::optional<std::string> user_temp_folder(uid_t uid) {
  char tmp[PATH_MAX];
  const auto n = ::confstr(_CS_DARWIN_USER_TEMP_DIR, tmp, sizeof tmp);
  if (n == 0 || n > sizeof tmp) return std::nullopt;
  std::string dir(tmp);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!check_owner_only_folder(dir, uid)) return std::nullopt;
  return dir;
}

// What an entry of an access-control list may allow that changes the entry
// or what is in it. An entry for the owner's own account is counted too:
// telling it apart needs the directory services, and such an entry adds
// nothing the mode bits do not give the owner already.
constexpr acl_perm_t kWrites[] = {ACL_WRITE_DATA,       ACL_APPEND_DATA,         ACL_DELETE,
                                  ACL_DELETE_CHILD,     ACL_WRITE_ATTRIBUTES,    ACL_WRITE_EXTATTRIBUTES,
                                  ACL_WRITE_SECURITY,   ACL_CHANGE_OWNER};

bool allows_writing(acl_entry_t entry) {
  acl_tag_t tag{};
  if (::acl_get_tag_type(entry, &tag) != 0 || tag != ACL_EXTENDED_ALLOW) return false;
  acl_permset_t perms{};
  if (::acl_get_permset(entry, &perms) != 0) return true;  // unreadable: counted as open
  for (auto p : kWrites)
    if (::acl_get_perm_np(perms, p) == 1) return true;
  return false;
}

struct Acl {
  acl_t acl;
  ~Acl() {
    if (acl) ::acl_free(acl);
  }
};

bool acl_allows_others(int fd) {
  Acl a{::acl_get_fd_np(fd, ACL_TYPE_EXTENDED)};
  if (!a.acl) return false;  // none
  acl_entry_t entry{};
  for (int id = ACL_FIRST_ENTRY; ::acl_get_entry(a.acl, id, &entry) == 0; id = ACL_NEXT_ENTRY)
    if (allows_writing(entry)) return true;
  return false;
}

}  // namespace

std::optional<PrivateBase> private_base(uid_t uid) {
  auto dir = user_temp_folder(uid);
  if (!dir) return std::nullopt;
  return PrivateBase{*dir, false};
}

bool others_may_write(int fd, const struct stat& st) { return (st.st_mode & 022) != 0 || acl_allows_others(fd); }

bool close_to_others(int fd, const struct stat& st) {
  if ((st.st_mode & 022) != 0 && ::fchmod(fd, st.st_mode & 07755) != 0) return false;
  if (!acl_allows_others(fd)) return true;
  // The list is written anew with every entry but those that allow writing;
  // the others (the system's own "deny delete" among them) stay.
  Acl old{::acl_get_fd_np(fd, ACL_TYPE_EXTENDED)};
  if (!old.acl) return true;
  Acl kept{::acl_init(0)};
  if (!kept.acl) return false;
  acl_entry_t entry{};
  for (int id = ACL_FIRST_ENTRY; ::acl_get_entry(old.acl, id, &entry) == 0; id = ACL_NEXT_ENTRY) {
    if (allows_writing(entry)) continue;
    acl_entry_t copy{};
    if (::acl_create_entry(&kept.acl, &copy) != 0 || ::acl_copy_entry(copy, entry) != 0) return false;
  }
  return ::acl_set_fd_np(fd, kept.acl, ACL_TYPE_EXTENDED) == 0;
}

int rename_no_replace_at(int dir, const char* from, const char* to) {
  return ::renameatx_np(dir, from, dir, to, RENAME_EXCL) == 0 ? 0 : errno;
}

}  // namespace kolvex::shell
