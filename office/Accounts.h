#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// An accounts file or account that cannot be used; the text says why.
class AccountError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Role { Viewer, Operator, Admin };

// "viewer", "operator", "admin"; nothing for any other word.
std::optional<Role> ParseRole(const std::string& word);
const char* RoleWord(Role role);

struct Account {
    std::string Name;
    Role Kind = Role::Viewer;
    std::vector<std::string> Groups; // an operator's: the groups whose shops it may change
    std::string Hash;                // argon2id, as crypto_pwhash_str writes it

    // Whether the account may change a shop that is in `groups`.
    bool MayChange(const std::vector<std::string>& groups) const;
};

// The office's accounts: one line each, "NAME:ROLE:GROUP,GROUP:HASH", in a file only its owner
// may read (it holds the password hashes). The password itself is never kept anywhere.
class Accounts {
public:
    explicit Accounts(std::string path) : Path(std::move(path)) {}

    // Reads the file; a missing one is no accounts. Throws AccountError for a file that others
    // may read or a line that cannot be read.
    void Load();

    // The account, when the password is its own. Without such an account a hash is checked
    // all the same, so the answer takes as long whether the name exists or not.
    std::optional<Account> SignIn(const std::string& name, const std::string& password) const;
    std::optional<Account> Find(const std::string& name) const;
    std::size_t Size() const noexcept { return Known.size(); }

    // Adds the account, or replaces the one of that name, and writes the file atomically with
    // mode 0600. Throws AccountError.
    void Put(const std::string& name, Role role, const std::vector<std::string>& groups,
             const std::string& password);

private:
    void Save() const;

    std::string Path;
    std::vector<Account> Known;
};

// The groups of "a,b" (blanks around names dropped); throws AccountError for a name that is
// not 1..64 letters, digits, '-' and '_'.
std::vector<std::string> ParseGroups(const std::string& text);
