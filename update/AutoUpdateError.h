#pragma once
// The updater's own failures; what() is the text the window shows.
#include <stdexcept>
#include <string>

namespace veltrim {

class AutoUpdateError : public std::runtime_error {
 public:
  enum class Case { downloadFailed, checksumMismatch, unzipFailed, noDownloadURL, missingPluginDirectory, invalidArchiveStructure };

  static AutoUpdateError downloadFailed(const std::string& message);
  /// The digests are kept for the log, not shown.
  static AutoUpdateError checksumMismatch(const std::string& expected, const std::string& actual);
  static AutoUpdateError unzipFailed(const std::string& message);
  static AutoUpdateError noDownloadURL();
  static AutoUpdateError missingPluginDirectory();
  static AutoUpdateError invalidArchiveStructure();

  Case errorCase() const { return case_; }
  /// The payload of downloadFailed and unzipFailed.
  const std::string& message() const { return message_; }
  const std::string& expected() const { return expected_; }
  const std::string& actual() const { return actual_; }

 private:
  AutoUpdateError(Case c, const std::string& description, std::string message = {}, std::string expected = {},
                  std::string actual = {})
      : std::runtime_error(description),
        case_(c),
        message_(std::move(message)),
        expected_(std::move(expected)),
        actual_(std::move(actual)) {}

  Case case_;
  std::string message_;
  std::string expected_;
  std::string actual_;
};

}  // namespace veltrim
