// A small RAII layer over SQLite connections and statements.
//
// A Database is one connection, used by one thread at a time. Statements that
// change data (INSERT, UPDATE, DELETE, REPLACE) open a transaction implicitly
// when none is open; nothing is written until commit(), and what is not
// committed when the connection closes is rolled back.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qs::vault {

// A failure reported by SQLite; what() is SQLite's own message.
class DbError : public std::runtime_error {
 public:
  DbError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

using Blob = std::vector<std::uint8_t>;

// One SQL value: NULL, integer, real, text or blob.
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(int v) : v_(static_cast<std::int64_t>(v)) {}
  Value(long v) : v_(static_cast<std::int64_t>(v)) {}
  Value(long long v) : v_(static_cast<std::int64_t>(v)) {}
  Value(unsigned v) : v_(static_cast<std::int64_t>(v)) {}
  Value(bool v) : v_(static_cast<std::int64_t>(v ? 1 : 0)) {}
  Value(double v) : v_(v) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(Blob v) : v_(std::move(v)) {}
  template <typename T>
  Value(const std::optional<T>& v) {
    if (v) *this = Value(*v);
  }

  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_int() const { return std::holds_alternative<std::int64_t>(v_); }
  bool is_real() const { return std::holds_alternative<double>(v_); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }
  bool is_blob() const { return std::holds_alternative<Blob>(v_); }

  // Conversions in SQLite's manner: NULL gives 0 or "", text is parsed as a number.
  std::int64_t as_int() const;
  double as_real() const;
  std::string as_text() const;
  const Blob& as_blob() const;
  // The text, or nullopt for NULL.
  std::optional<std::string> as_optional_text() const;
  std::optional<std::int64_t> as_optional_int() const;

  bool operator==(const Value& other) const = default;

 private:
  std::variant<std::monostate, std::int64_t, double, std::string, Blob> v_;
};

// One result row, readable by column name and by position.
class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  const Value& operator[](std::size_t index) const { return values_.at(index); }
  // Throws std::out_of_range for an unknown column name.
  const Value& operator[](std::string_view name) const;
  bool has(std::string_view name) const;
  std::size_t size() const { return values_.size(); }
  const std::vector<std::string>& names() const { return *names_; }

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<Value> values_;
};

class Database;

// A prepared statement. Parameters are bound by position (1-based).
class Statement {
 public:
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;

  Statement& bind(int index, const Value& value);
  Statement& bind_all(std::initializer_list<Value> values);
  // Advances to the next row; false when there is none. Throws DbError.
  bool step();
  Row row() const;
  Value column(int index) const;
  void reset();
  bool readonly() const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  Database* db_;
  sqlite3_stmt* stmt_ = nullptr;
  mutable std::shared_ptr<const std::vector<std::string>> names_;
};

class Database {
 public:
  // Opens a plain connection (tests, benchmarks). `vfs` null: SQLite's default.
  static Database open(const std::filesystem::path& path, int flags, const char* vfs = nullptr);

  Database() = default;
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  // Runs one or more statements separated by ";", with no parameters.
  void exec(std::string_view sql);
  // Runs one statement and returns how many rows it changed.
  std::int64_t execute(std::string_view sql, std::initializer_list<Value> params = {});
  std::vector<Row> query(std::string_view sql, std::initializer_list<Value> params = {});
  std::optional<Row> query_one(std::string_view sql, std::initializer_list<Value> params = {});
  // The first column of the first row; NULL when there is no row.
  Value scalar(std::string_view sql, std::initializer_list<Value> params = {});

  // Prepares a statement, opening the implicit transaction first when the
  // statement changes data.
  Statement prepare(std::string_view sql);

  bool in_transaction() const;
  void begin();
  void commit();  // no-op outside a transaction
  void rollback();  // no-op outside a transaction
  std::int64_t last_insert_rowid() const;
  void close();

  [[noreturn]] void throw_error(int rc) const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// Rolls back on scope exit unless commit() was called.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db) { db_.begin(); }
  ~Transaction();
  void commit();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace qs::vault
