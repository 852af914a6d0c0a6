/*
 * Keeps the office's accounts in memory, reads and writes them as lines of text, and checks
 * passwords with libsodium. Load replaces the list from the file; SignIn and Find answer from the
 * list; Put changes it and has Save write the whole list back. So Load has to come before Put, or
 * the file would end up with the new account alone. No lock guards the list: a Load or Put must
 * not overlap another call.
 */
#include "Accounts.h"

#include "AtomicFile.h"
#include "Topics.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace {

void NeedSodium() {
    // sodium_init gives 1 when it has already run, so calling this before each use is fine; only a
    // negative result is a failure.
    if (sodium_init() < 0)
        throw AccountError("libsodium cannot start");
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ",") + name;
    return text;
}

// An empty field in the middle is kept, an empty last one is not: "ann:viewer::HASH" gives four
// fields, the third empty, while "ann:viewer::" gives three and is refused by Load.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ':'))
        fields.push_back(field);
    return fields;
}

} // namespace

std::optional<Role> ParseRole(const std::string& word) {
    if (word == "viewer")
        return Role::Viewer;
    if (word == "operator")
        return Role::Operator;
    if (word == "admin")
        return Role::Admin;
    return std::nullopt;
}

const char* RoleWord(Role role) {
    switch (role) {
    case Role::Viewer:
        return "viewer";
    case Role::Operator:
        return "operator";
    case Role::Admin:
        return "admin";
    }
    // Reached only by a value outside the enum, which gets the word of the role that may change
    // nothing.
    return "viewer";
}

bool Account::MayChange(const std::vector<std::string>& groups) const {
    if (Kind == Role::Admin)
        return true;
    if (Kind == Role::Viewer)
        return false;
    // One shared group is enough: an operator of "north" may change a shop in "north" and "city".
    // With no groups on either side the answer is no.
    return std::any_of(groups.begin(), groups.end(), [&](const std::string& group) {
        return std::find(Groups.begin(), Groups.end(), group) != Groups.end();
    });
}

std::vector<std::string> ParseGroups(const std::string& text) {
    std::vector<std::string> groups;
    std::istringstream in(text);
    std::string group;
    while (std::getline(in, group, ',')) {
        group = Trimmed(group);
        // Empty names are skipped, so "a,,b" gives two groups and an empty text gives none.
        if (group.empty())
            continue;
        // The name rule also keeps ':' and ',' out of groups, which the file uses as separators.
        if (!Fleet::ValidName(group))
            throw AccountError("the group '" + group +
                               "' is not 1..64 letters, digits, '-' and '_'");
        groups.push_back(group);
    }
    return groups;
}

void Accounts::Load() {
    struct stat info {};
    if (::stat(Path.c_str(), &info) != 0) {
        Known.clear();
        return;
    }
    // One permission bit for the group or for others is enough to refuse the file: 0640 throws,
    // 0600 and 0400 pass.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw AccountError("accounts file " + Path +
                           " may be read by others: allow its owner alone (chmod 600)");
    std::string text;
    try {
        text = Platform::ReadExistingFile(Path);
    } catch (const Platform::FileError& error) {
        throw AccountError(error.what());
    }
    // Lines are gathered aside and moved into Known at the end, so a bad line leaves the earlier
    // list as it was.
    std::vector<Account> accounts;
    std::istringstream in(text);
    std::string line;
    // Blank and '#' lines are counted too, so the number in an error matches the line in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line.starts_with('#'))
            continue;
        const auto fields = Fields(line);
        const auto role = fields.size() == 4 ? ParseRole(fields[1]) : std::nullopt;
        // No role also stands for a wrong number of fields, so this test must come first: it keeps
        // fields[0] and fields[3] from being read when they do not exist.
        if (!role || !Fleet::ValidName(fields[0]) || !fields[3].starts_with("$argon2id$"))
            throw AccountError("accounts file " + Path + ", line " + std::to_string(number) +
                               ": not NAME:ROLE:GROUPS:ARGON2ID-HASH");
        Account account{fields[0], *role, {}, fields[3]};
        try {
            account.Groups = ParseGroups(fields[2]);
        } catch (const AccountError& error) {
            throw AccountError("accounts file " + Path + ", line " + std::to_string(number) + ": " +
                               error.what());
        }
        accounts.push_back(std::move(account));
    }
    Known = std::move(accounts);
}

// Gives a copy, which stays valid when a later Load or Put changes the list. If a name stands on
// two lines, the first one counts.
std::optional<Account> Accounts::Find(const std::string& name) const {
    const auto found = std::find_if(Known.begin(), Known.end(),
                                    [&](const Account& account) { return account.Name == name; });
    if (found == Known.end())
        return std::nullopt;
    return *found;
}

std::optional<Account> Accounts::SignIn(const std::string& name,
                                        const std::string& password) const {
    NeedSodium();
    const auto account = Find(name);
    // Made once, on the first sign-in, and with the same limits as in Put: checking a password
    // costs what the hash's own limits say, so both must change together.
    static const std::string Decoy = [] {
        char hash[crypto_pwhash_STRBYTES] = {};
        const char word[] = "no such account";
        if (crypto_pwhash_str(hash, word, sizeof word - 1, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
            return std::string();
        return std::string(hash);
    }();
    const std::string& hash = account ? account->Hash : Decoy;
    const bool right = !hash.empty() && crypto_pwhash_str_verify(hash.c_str(), password.data(),
                                                                 password.size()) == 0;
    // The missing account has to be tested on its own: the decoy's own word would verify against
    // the decoy.
    if (!account || !right)
        return std::nullopt;
    return account;
}

// Expects `groups` as ParseGroups gives them, since Save writes them unchanged between the colons.
void Accounts::Put(const std::string& name, Role role, const std::vector<std::string>& groups,
                   const std::string& password) {
    if (!Fleet::ValidName(name))
        throw AccountError("the name '" + name + "' is not 1..64 letters, digits, '-' and '_'");
    if (password.empty())
        throw AccountError("an empty password is no password");
    NeedSodium();
    char hash[crypto_pwhash_STRBYTES] = {};
    // The algorithm is named rather than left to the library's default, because Load accepts only
    // hashes that start with "$argon2id$".
    if (crypto_pwhash_str_alg(
            hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw AccountError("not enough memory to hash the password");
    Account account{name, role, groups, hash};
    const auto same = std::find_if(Known.begin(), Known.end(),
                                   [&](const Account& known) { return known.Name == name; });
    if (same != Known.end())
        *same = std::move(account);
    else
        Known.push_back(std::move(account));
    Save();
}

void Accounts::Save() const {
    // Created empty for the owner alone first: the atomic replacement keeps a file's mode.
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // The mode given to open counts only for a file it creates; fchmod sets it on an existing one
    // as well. Without O_TRUNC the old accounts stay in place until the replacement.
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw AccountError("accounts file " + Path + " cannot be written");
    }
    ::close(fd);
    std::string text;
    // The file is built from the accounts alone, so blank and '#' lines that Load passed over are
    // gone after a Put.
    for (const auto& account : Known)
        text += account.Name + ":" + RoleWord(account.Kind) + ":" + Joined(account.Groups) + ":" +
                account.Hash + "\n";
    try {
        Platform::ReplaceFile(Path, text);
    } catch (const Platform::FileError& error) {
        throw AccountError(error.what());
    }
}
