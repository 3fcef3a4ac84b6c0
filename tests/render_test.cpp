// The bulletin and the page as their users see them: the .ANS drawn by
// ansilove, the page by headless Chromium. Each check runs where its program
// is installed (CI installs both) and is skipped elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/process.h"
#include "tests/temp_dir.h"

namespace {

using testing_support::Finished;
using testing_support::run_process;
using testing_support::TempDir;

struct PngSize {
  uint32_t width = 0, height = 0;
};

// The size in a PNG's header chunk.
PngSize png_size(const std::string& png) {
  const auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(
        static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
        static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]));
  };
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0 || png.compare(12, 4, "IHDR") != 0)
    return {};
  return {be32(16), be32(20)};
}

std::string found(const char* program) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
    std::string path = std::string(dir) + program;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Finished demo =
        run_process({NODEHOST_PROGRAM, "demo", "--sysdir", (dir / "bbs").string(), "--date",
                     "2026-03-12", "--time", "21:00", "--output", "text"});
    ASSERT_EQ(demo.exit_code, 0) << demo.err;
  }
  Finished view(const std::vector<std::string>& options) {
    std::vector<std::string> command{NODEHOST_PROGRAM,       "view",   "--sysdir",
                                     (dir / "bbs").string(), "--date", "2026-03-12",
                                     "--pause-unit-ms",      "0"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {"--", "0", "L"});
    return run_process(command);
  }
  TempDir dir;
};

TEST_F(RenderTest, AnsiloveDrawsTheBulletinEightyColumnsWide) {
  const std::string ansilove = found("ansilove");
  if (ansilove.empty()) GTEST_SKIP() << "ansilove is not installed";
  const Finished bulletin = view({"--output", "ansi", "--sauce"});
  ASSERT_EQ(bulletin.exit_code, 0) << bulletin.err;
  testing_support::write_file(dir / "TODAY.ANS", bulletin.out);
  const Finished drawn =
      run_process({ansilove, "-o", (dir / "today.png").string(), (dir / "TODAY.ANS").string()});
  ASSERT_EQ(drawn.exit_code, 0) << drawn.out << drawn.err;
  EXPECT_NE(drawn.out.find("Tinfo1: 80"), std::string::npos) << drawn.out;  // read our SAUCE
  const PngSize size = png_size(testing_support::read_file(dir / "today.png"));
  EXPECT_EQ(size.width, 640u);  // 80 columns of 8 pixels
  EXPECT_EQ(size.height % 16, 0u);
  EXPECT_GE(size.height, 16u * 20u);  // the head, a day of rows and the footer
}

TEST_F(RenderTest, ChromiumShowsThePage) {
  const std::string chromium = found("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  const Finished page = view({"--output", "html"});
  ASSERT_EQ(page.exit_code, 0) << page.err;
  testing_support::write_file(dir / "today.html", page.out);
  std::vector<std::string> command{chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--hide-scrollbars",
                                   "--user-data-dir=" + (dir / "profile").string(),
                                   "--window-size=820,460",
                                   "--screenshot=" + (dir / "today.png").string(),
                                   "file://" + (dir / "today.html").string()};
  if (geteuid() == 0) command.insert(command.begin() + 1, "--no-sandbox");
  const Finished shot = run_process(command);
  ASSERT_EQ(shot.exit_code, 0) << shot.err;
  const std::string png = testing_support::read_file(dir / "today.png");
  const PngSize size = png_size(png);
  EXPECT_EQ(size.width, 820u);
  EXPECT_EQ(size.height, 460u);
  EXPECT_GT(png.size(), 20000u);  // a drawn table, not an empty page
}

}  // namespace
