/*
 * Builds the client's failures and renders them as display text, debug text or a general error
 * with a chain. Each factory fills just the members its kind needs, and several kinds share the
 * text slots `a_`, `b_` and `c_` for different things. `message`, `debug_fmt` and `cause` switch
 * on the kind and read the members back, so they have to agree with the factory on what each slot
 * holds. `to_error` joins the message and the cause into one chain.
 */
#include "watch_client/error.h"

#include "ordered_containers/debug.h"
#include "util/check.h"
#include "util/path.h"

#include <fmt/format.h>

namespace torvane::sentrix {

namespace {

// Path names are bytes that need not be valid UTF-8, so the quoting is told to escape what is not.
std::string quoted_path(const std::filesystem::path &p) {
  return debug_quoted(p.native(), InvalidUtf8::Escape);
}

// Writes a chain of two texts as `Error { chain: ["top", "cause"] }`, in the chain's own order.
std::string debug_general(const torvane::Error &e) {
  std::string out = "Error { chain: [";
  for (size_t i = 0; i < e.chain().size(); ++i) out += (i ? ", " : "") + debug_quoted(e.chain()[i]);
  return out + "] }";
}

// A member whose debug text is made elsewhere (a path, a nested error), written as it is.
struct Rendered {
  std::string text;
  // Goes past the quoting that a plain string member gets, as the text already carries its own.
  void debug_fmt(DebugFormatter &f) const { f.write_str(text); }
};

} // namespace

std::string ConnectionLost::message() const {
  switch (kind_) {
  case Kind::ClientTaskExited:
    return "Client task exited";
  case Kind::Error:
    return fmt::format("Client task failed: {}", text_);
  }
  // The switch has no `default`, so a compiler can warn when a new kind is left out.
  TORVANE_UNREACHABLE("every kind is handled above");
}

void ConnectionLost::debug_fmt(DebugFormatter &f) const {
  switch (kind_) {
  case Kind::ClientTaskExited:
    f.debug_tuple("ClientTaskExited").finish();
    return;
  case Kind::Error:
    f.debug_tuple("Error").field(text_).finish();
    return;
  }
  TORVANE_UNREACHABLE("every kind is handled above");
}

std::string ConnectionLost::debug(bool pretty) const { return debug_string(*this, pretty); }

// The I/O text becomes part of the message, so this kind has no cause; `connect` keeps it out of
// the message and gives it as the cause.
Error Error::connection_error(std::string io_error) {
  Error e(ErrorKind::ConnectionError);
  e.a_ = std::move(io_error);
  return e;
}
// `cause` and `debug_fmt` dereference `lost_` without a test, so this kind must not be made
// without a reason.
Error Error::connection_lost(ConnectionLost reason) {
  Error e(ErrorKind::ConnectionLost);
  e.lost_ = std::move(reason);
  return e;
}
Error Error::connection_discovery(std::filesystem::path sentrix_path, std::string reason,
                                  std::string stderr_text) {
  Error e(ErrorKind::ConnectionDiscovery);
  e.path_ = std::move(sentrix_path);
  e.a_ = std::move(reason);
  e.b_ = std::move(stderr_text);
  return e;
}
// Both slots are plain strings: swapping message and command would still compile and give a
// misleading text.
Error Error::server_error(std::string message, std::string command) {
  Error e(ErrorKind::SentrixServerError);
  e.a_ = std::move(message);
  e.b_ = std::move(command);
  return e;
}
Error Error::response_error(std::string message) {
  Error e(ErrorKind::SentrixResponseError);
  e.a_ = std::move(message);
  return e;
}
Error Error::missing_field(std::string fieldname, std::string command, std::string response) {
  Error e(ErrorKind::MissingField);
  e.a_ = std::move(fieldname);
  e.b_ = std::move(command);
  e.c_ = std::move(response);
  return e;
}
// The whole reply is kept for the message. `decode_error_` has to be set, because `cause` and
// `debug_fmt` dereference it unchecked.
Error Error::deserialize(std::vector<uint8_t> data, qbin::Error source) {
  Error e(ErrorKind::Deserialize);
  e.data_ = std::move(data);
  e.decode_error_ = std::move(source);
  return e;
}
Error Error::serialize(torvane::Error source) {
  Error e(ErrorKind::Serialize);
  e.source_ = std::move(source);
  return e;
}
Error Error::connect(std::filesystem::path endpoint, std::string io_error) {
  Error e(ErrorKind::Connect);
  e.path_ = std::move(endpoint);
  e.a_ = std::move(io_error);
  return e;
}

std::string Error::message() const {
  switch (kind_) {
  case ErrorKind::ConnectionError:
    return fmt::format("Failed to connect to Sentrix: {}", a_);
  case ErrorKind::ConnectionLost:
    return "Lost connection to sentrix";
  case ErrorKind::ConnectionDiscovery:
    return fmt::format(
        "While invoking the {} CLI to discover the server connection details: {}, stderr=`{}`",
        path_display(path_), a_, b_);
  case ErrorKind::SentrixServerError:
    return fmt::format("The sentrix server reported an error: \"{}\", while executing command: {}",
                       a_, b_);
  case ErrorKind::SentrixResponseError:
    return fmt::format("The sentrix server reported an error: \"{}\"", a_);
  case ErrorKind::MissingField:
    return fmt::format(
        "The sentrix server didn't return a value for field `{}` in response to a `{}` command. {}",
        a_, b_, debug_quoted(c_));
  case ErrorKind::Deserialize: {
    std::string out = "Deserialization error (data: [";
    // Lower-case hex without padding: the bytes 0x00, 0x0a and 0xff come out as `0, a, ff`. Every
    // byte is printed, so a long reply makes a long message.
    for (size_t i = 0; i < data_.size(); ++i) out += fmt::format("{}{:x}", i ? ", " : "", data_[i]);
    return out + "])";
  }
  case ErrorKind::Serialize:
    return "Seriaization error";
  case ErrorKind::Connect:
    return fmt::format("Failed to connect to {}", path_display(path_));
  }
  TORVANE_UNREACHABLE("every kind is handled above");
}

// Gives the slots the names they have for the kind: `a_` is `reason` in one, `message` or `source`
// in another.
void Error::debug_fmt(DebugFormatter &f) const {
  switch (kind_) {
  case ErrorKind::ConnectionError:
    f.debug_tuple("ConnectionError").field(a_).finish();
    return;
  case ErrorKind::ConnectionLost:
    f.debug_tuple("ConnectionLost").field(*lost_).finish();
    return;
  case ErrorKind::ConnectionDiscovery:
    f.debug_struct("ConnectionDiscovery")
        .field("sentrix_path", Rendered{quoted_path(path_)})
        .field("reason", a_)
        .field("stderr", b_)
        .finish();
    return;
  case ErrorKind::SentrixServerError:
    f.debug_struct("SentrixServerError").field("message", a_).field("command", b_).finish();
    return;
  case ErrorKind::SentrixResponseError:
    f.debug_struct("SentrixResponseError").field("message", a_).finish();
    return;
  case ErrorKind::MissingField:
    f.debug_struct("MissingField")
        .field("fieldname", a_)
        .field("command", b_)
        .field("response", c_)
        .finish();
    return;
  case ErrorKind::Deserialize:
    f.debug_struct("Deserialize")
        .field("data", data_)
        .field("source", Rendered{decode_error_->debug()})
        .finish();
    return;
  case ErrorKind::Serialize:
    // The nested error stays on one line even in the pretty form, since `debug_general` takes no
    // such flag.
    f.debug_struct("Serialize").field("source", Rendered{debug_general(*source_)}).finish();
    return;
  case ErrorKind::Connect:
    f.debug_struct("Connect")
        .field("endpoint", Rendered{quoted_path(path_)})
        .field("source", a_)
        .finish();
    return;
  }
  TORVANE_UNREACHABLE("every kind is handled above");
}

std::string Error::debug(bool pretty) const { return debug_string(*this, pretty); }

// A kind has a cause here only if its message leaves that detail out; otherwise the chain would
// say it twice.
std::optional<torvane::Error> Error::cause() const {
  switch (kind_) {
  case ErrorKind::ConnectionLost:
    return torvane::Error(lost_->message());
  case ErrorKind::Deserialize:
    return decode_error_->to_error();
  case ErrorKind::Serialize:
    return *source_;
  case ErrorKind::Connect:
    return torvane::Error(a_);
  case ErrorKind::ConnectionError:
  case ErrorKind::ConnectionDiscovery:
  case ErrorKind::SentrixServerError:
  case ErrorKind::SentrixResponseError:
  case ErrorKind::MissingField:
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("every kind is handled above");
}

// A lost connection whose task ended gives the chain `Lost connection to sentrix`, `Client task
// exited`. Without a cause the chain is the message alone.
torvane::Error Error::to_error() const {
  std::optional<torvane::Error> below = cause();
  if (!below) return torvane::Error(message());
  return std::move(*below).context(message());
}

} // namespace torvane::sentrix
