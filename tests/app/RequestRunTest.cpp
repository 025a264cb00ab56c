// The request run with a table of stand-in modes, so response writing is tested apart from any
// pipeline.
#include "app/RequestRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "platform/json/JsonCodec.h"
#include "tests/support/TempDir.h"

namespace veltrim::app {
namespace {

using testing::TempDir;
using testing::readFile;

struct Echo {
  std::string text;
  double value = 0;
  // Decoding needs both keys, so the zero default of value never stands in for an absent one: a
  // request of {"text": "a"} fails with "key 'value': missing". Keys not listed here are ignored.
  static constexpr auto jsonFields() {
    return std::tuple{json::field("text", &Echo::text), json::field("value", &Echo::value)};
  }
};

ModeTable echoModes() {
  return {{"echo", [](std::string_view bytes) {
             Echo e = json::decode<Echo>(bytes);
             // JSON has no literal for NaN, so a request cannot carry one. The text "nan" makes
             // the handler produce it after decoding has succeeded, which moves the failure to the
             // encoding of the response.
             if (e.text == "nan") e.value = std::nan("");
             return json::encodePretty(json::toJson(e));
           }}};
}

// Runs one request in the calling thread and returns its status. What the run reports goes to a
// local stream, and err, when given, is overwritten with it on success too.
int run(const std::string& mode, const std::string& in, const std::string& out, std::string* err = nullptr) {
  std::ostringstream captured;
  int status = runRequest(echoModes(), mode, in, out, captured);
  if (err) *err = captured.str();
  return status;
}

// The writer's temporaries are hidden files beside the target.
bool hasTemporaryFiles(const std::filesystem::path& dir) {
  // The iterator leaves out "." and "..", so a leading dot can only come from a real hidden entry.
  // Subfolders are not searched.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') return true;
  return false;
}

TEST(RequestRun, WritesPrettySortedResponse) {
  TempDir dir;
  const std::string in = dir.write("req.json", R"({"value": 2.5, "text": "hi", "extra": [1]})");
  ASSERT_EQ(run("echo", in, dir.file("res.json")), 0);
  // The request gives value first and an extra key; the response has the keys in order, drops the
  // extra one and ends without a newline.
  EXPECT_EQ(readFile(dir.file("res.json")), "{\n  \"text\": \"hi\",\n  \"value\": 2.5\n}");
  EXPECT_FALSE(hasTemporaryFiles(dir.path()));
}

TEST(RequestRun, InputAndOutputMayBeTheSameFile) {
  TempDir dir;
  const std::string path = dir.write("both.json", R"({"text": "same", "value": 1})");
  // This holds only if the input is read in full before the output replaces it.
  ASSERT_EQ(run("echo", path, path), 0);
  EXPECT_EQ(json::decode<Echo>(readFile(path)).text, "same");
}

TEST(RequestRun, OutputInMissingFolderFailsAndLeavesNothing) {
  TempDir dir;
  const std::string in = dir.write("req.json", R"({"text": "a", "value": 1})");
  std::string err;
  EXPECT_EQ(run("echo", in, dir.file("no/such/folder/res.json"), &err), 1);
  // rfind from position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
  // Checking the topmost absent folder shows that no part of the path was created.
  EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
  EXPECT_FALSE(hasTemporaryFiles(dir.path()));
}

struct FailureCase {
  const char* name;
  const char* request;
  const char* mode;
  const char* errStart;
};

class RequestFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Every failure leaves an earlier response byte-identical and no temporary file.
TEST_P(RequestFailureTest, LeavesEarlierResponseUntouched) {
  const FailureCase& c = GetParam();
  TempDir dir;
  const std::string earlier = "{\n  \"earlier\": true\n}";
  const std::string out = dir.write("res.json", earlier);
  const std::string in = dir.write("req.json", c.request);
  std::string err;
  EXPECT_EQ(run(c.mode, in, out, &err), 1);
  EXPECT_EQ(err.rfind(c.errStart, 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(readFile(out), earlier);
  EXPECT_FALSE(hasTemporaryFiles(dir.path()));
}

const FailureCase kFailures[] = {
    {"NotJson", "{\"text\": ", "echo", "Error: "},
    {"MissingKey", R"({"text": "a"})", "echo", "Error: key 'value': missing"},
    {"WrongType", R"({"text": 1, "value": 1})", "echo", "Error: key 'text'"},
    {"NaNInResponse", R"({"text": "nan", "value": 1})", "echo", "Error: cannot encode a non-finite number at 'value'"},
    {"UnknownMode", R"({"text": "a", "value": 1})", "Echo", "Unknown --mode 'Echo'."},
};

// The name becomes part of the test's name, so each must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Failures, RequestFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RequestRun, UnreadableInputIsReportedBeforeTheMode) {
  TempDir dir;
  std::string err;
  // Both the mode and the input are bad here, so the message shows which is checked first.
  EXPECT_EQ(run("Echo", dir.file("missing.json"), dir.file("res.json"), &err), 1);
  EXPECT_EQ(err.rfind("Error: cannot read '", 0), 0u) << err;
  EXPECT_EQ(run("echo", dir.path().string(), dir.file("res.json"), &err), 1);
  EXPECT_NE(err.find("Is a directory"), std::string::npos) << err;
}

TEST(RequestRun, WorkerCarriesTheStatusBack) {
  TempDir dir;
  const std::string in = dir.write("req.json", R"({"text": "a", "value": 1})");
  EXPECT_EQ(runRequestOnWorker(echoModes(), "echo", in, dir.file("res.json")), 0);
  // A separate output path is used because res.json already exists from the successful run.
  EXPECT_EQ(runRequestOnWorker(echoModes(), "nope", in, dir.file("res2.json")), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("res2.json")));
}

}  // namespace
}  // namespace veltrim::app
