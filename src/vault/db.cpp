/*
 * Implements a thin RAII layer over SQLite. Value converts between its variant alternatives much
 * as SQLite does, and Row finds values through a column-name list it shares with its Statement.
 * Statement owns one prepared statement, binds Values by position and turns SQLite failure codes
 * into DbError through its Database. Database owns the connection. Its prepare() runs BEGIN before
 * any statement whose first keyword is INSERT, UPDATE, DELETE or REPLACE, so execute, query,
 * query_one and scalar leave such changes pending until commit(). close() and Transaction's
 * destructor roll back whatever is still open.
 */
#include "vault/db.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace qs::vault {

// ---------------------------------------------------------------------------
// Value

std::int64_t Value::as_int() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (auto* d = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*d);
  // strtoll reads only leading digits, so "42abc" gives 42 and "abc" gives 0; blobs and NULL fall
  // through to 0.
  if (auto* s = std::get_if<std::string>(&v_)) return std::strtoll(s->c_str(), nullptr, 10);
  return 0;
}

double Value::as_real() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v_)) return std::strtod(s->c_str(), nullptr);
  return 0.0;
}

std::string Value::as_text() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v_)) {
    char buf[64];
    // The "!" flag keeps a decimal point, so 3.0 is written "3.0" rather than "3", and 15
    // significant digits are kept.
    sqlite3_snprintf(sizeof buf, buf, "%!.15g", *d);
    return buf;
  }
  // The blob's bytes are copied unchanged, with no check that they are valid text.
  if (auto* b = std::get_if<Blob>(&v_)) return std::string(b->begin(), b->end());
  return {};
}

const Blob& Value::as_blob() const {
  // The static lets a reference be returned for non-blob values; all of them share this one empty
  // blob.
  static const Blob empty;
  if (auto* b = std::get_if<Blob>(&v_)) return *b;
  return empty;
}

std::optional<std::string> Value::as_optional_text() const {
  // Only NULL gives nullopt; an empty string stays "".
  if (is_null()) return std::nullopt;
  return as_text();
}

std::optional<std::int64_t> Value::as_optional_int() const {
  if (is_null()) return std::nullopt;
  return as_int();
}

// ---------------------------------------------------------------------------
// Row

const Value& Row::operator[](std::string_view name) const {
  const auto& names = *names_;
  // This is a linear search where the first match wins, so a join with two "id" columns always
  // returns the first one.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return values_[i];
  }
  throw std::out_of_range("colonne inconnue : " + std::string(name));
}

bool Row::has(std::string_view name) const {
  return std::find(names_->begin(), names_->end(), name) != names_->end();
}

// ---------------------------------------------------------------------------
// Statement

namespace {

// True when the statement's first keyword is one that changes data.
bool changes_data(std::string_view sql) {
  std::size_t i = 0;
  // Skips whitespace and comments before the first keyword, so "-- note\n insert ..." is seen as
  // INSERT.
  for (;;) {
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    if (sql.substr(i, 2) == "--") {
      while (i < sql.size() && sql[i] != '\n') ++i;
      continue;
    }
    if (sql.substr(i, 2) == "/*") {
      auto end = sql.find("*/", i + 2);
      // An unterminated comment consumes the rest of the text, which leaves the word empty and
      // gives false.
      i = end == std::string_view::npos ? sql.size() : end + 2;
      continue;
    }
    break;
  }
  std::string word;
  // The word is upper-cased and stops at the first non-letter, so "insert(" and "Insert" both
  // match. A statement that begins with WITH gives false.
  while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]))) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
  }
  return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE";
}

}  // namespace

Statement::Statement(Database& db, std::string_view sql) : db_(&db) {
  // Passing the size means sql needs no terminator; any text after the first statement is ignored.
  int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) db.throw_error(rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), names_(std::move(other.names_)) {
  // Nulling the source leaves its destructor nothing to finalize.
  other.stmt_ = nullptr;
}

Statement& Statement::bind(int index, const Value& value) {
  int rc = SQLITE_OK;
  if (value.is_null()) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (value.is_int()) {
    rc = sqlite3_bind_int64(stmt_, index, value.as_int());
  } else if (value.is_real()) {
    rc = sqlite3_bind_double(stmt_, index, value.as_real());
  } else if (value.is_text()) {
    const std::string text = value.as_text();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is required because text is destroyed at
    // the end of this branch.
    rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    const Blob& blob = value.as_blob();
    rc = sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) db_->throw_error(rc);
  return *this;
}

Statement& Statement::bind_all(std::initializer_list<Value> values) {
  int index = 1;
  // Values bind in order from index 1. A value beyond the statement's parameter count fails in
  // bind and throws.
  for (const auto& v : values) bind(index++, v);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, such as busy or a constraint failure, throws. Since throw_error is
  // [[noreturn]], no return is needed.
  db_->throw_error(rc);
}

Value Statement::column(int index) const {
  // The type comes from the value stored in the current row, so the same column can yield
  // different alternatives on different rows.
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return Value(static_cast<long long>(sqlite3_column_int64(stmt_, index)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt_, index));
    case SQLITE_TEXT: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
      // The length comes from sqlite3_column_bytes, so embedded NUL bytes are kept.
      return Value(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))));
    }
    case SQLITE_BLOB: {
      auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
      // A zero-length blob gives an empty Blob.
      return Value(Blob(data, data + n));
    }
    default: return Value();
  }
}

Row Statement::row() const {
  const int n = sqlite3_column_count(stmt_);
  // Names are read on the first call only and shared by every Row, which keeps them alive after
  // the statement is gone.
  if (!names_) {
    auto names = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < n; ++i) names->emplace_back(sqlite3_column_name(stmt_, i));
    names_ = std::move(names);
  }
  std::vector<Value> values;
  values.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) values.push_back(column(i));
  return Row(names_, std::move(values));
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps bindings; clearing them sets every parameter back to NULL before the next
  // bind.
  sqlite3_clear_bindings(stmt_);
}

bool Statement::readonly() const { return sqlite3_stmt_readonly(stmt_) != 0; }

// ---------------------------------------------------------------------------
// Database

Database Database::open(const std::filesystem::path& path, int flags, const char* vfs) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.string().c_str(), &db, flags, vfs);
  if (rc != SQLITE_OK) {
    // A failed open may still allocate a handle. The message is read before it is closed, and
    // sqlite3_close_v2 ignores a null handle.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw DbError(rc, message);
  }
  // Extended codes let DbError::code() carry values such as SQLITE_IOERR_DATA instead of the
  // primary code alone.
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

Database::~Database() { close(); }

Database::Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // The current connection is closed, rolling back its open transaction, before the other one is
    // taken over.
    close();
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

void Database::close() {
  if (!db_) return;
  // This rolls back uncommitted work, including a transaction opened implicitly by prepare(),
  // before the handle is released.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Database::throw_error(int rc) const {
  throw DbError(rc, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
}

void Database::exec(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  // sqlite3_exec bypasses prepare(), so statements run here never open the implicit transaction.
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string error = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw DbError(rc, error);
  }
}

Statement Database::prepare(std::string_view sql) {
  // On an autocommit connection, execute("UPDATE ...") first runs BEGIN, so the change stays
  // pending until commit(); a SELECT leaves autocommit on.
  if (changes_data(sql) && !in_transaction()) begin();
  return Statement(*this, sql);
}

std::int64_t Database::execute(std::string_view sql, std::initializer_list<Value> params) {
  Statement stmt = prepare(sql);
  stmt.bind_all(params);
  while (stmt.step()) {
  }
  // sqlite3_changes64 reports the most recent INSERT, UPDATE or DELETE on the connection, so a
  // SELECT returns the previous statement's count.
  return sqlite3_changes64(db_);
}

std::vector<Row> Database::query(std::string_view sql, std::initializer_list<Value> params) {
  Statement stmt = prepare(sql);
  stmt.bind_all(params);
  std::vector<Row> rows;
  while (stmt.step()) rows.push_back(stmt.row());
  return rows;
}

std::optional<Row> Database::query_one(std::string_view sql, std::initializer_list<Value> params) {
  Statement stmt = prepare(sql);
  stmt.bind_all(params);
  if (!stmt.step()) return std::nullopt;
  // Only the first row is read; the rest are dropped when stmt is finalized.
  return stmt.row();
}

Value Database::scalar(std::string_view sql, std::initializer_list<Value> params) {
  Statement stmt = prepare(sql);
  stmt.bind_all(params);
  // With no row this returns NULL, the same as a NULL in the first column.
  if (!stmt.step()) return Value();
  return stmt.column(0);
}

bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// SQLite refuses nested BEGIN, so calling this inside an open transaction throws DbError.
void Database::begin() { exec("BEGIN"); }

void Database::commit() {
  if (in_transaction()) exec("COMMIT");
}

void Database::rollback() {
  if (in_transaction()) exec("ROLLBACK");
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

Transaction::~Transaction() {
  if (!done_) {
    try {
      // Rollback errors are swallowed because a destructor must not throw.
      db_.rollback();
    } catch (...) {
      // The connection closes with the transaction rolled back anyway.
    }
  }
}

void Transaction::commit() {
  // If COMMIT throws, done_ stays false and the destructor rolls back.
  db_.commit();
  done_ = true;
}

}  // namespace qs::vault
