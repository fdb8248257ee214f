// The Win32 windows as the operator sees them: layout, start state, the progress display
// and the status window, install runs through the real boxes and through the test hook,
// the exception display, and pictures of both windows saved as PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

// The installer's headers before the Windows headers, whose macros would rename their
// constants.
#include "tests/app/doubles/scripted.h"
#include "tests/support/drive_fixture.h"
#include "ui/win32/program.h"

#include <chrono>
#include <optional>
#include <thread>

#include "box_answerer.h"
#include "ui/win32/boxes.h"
#include "ui/win32/input_box.h"
#include "window_shot.h"

namespace qelvo::ui::win32::testing {
namespace {

using app::testing::TFakeFactory;
using app::testing::TFakeServer;
using app::testing::TFakeShell;
using app::testing::TLog;

// Converts a window's screen rectangle into the client coordinates of `parent`. `MapWindowPoints`
// is given the RECT as two POINTs, so both corners move by the same offset.
RECT RectIn(HWND w, HWND parent) {
  RECT r{};
  ::GetWindowRect(w, &r);
  ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Formats a rectangle as "left,top widthxheight". For example, {16,177,559,197} gives "16,177
// 543x20". This is the form the layout checks compare against.
std::string Rect(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

// `GetClientRect` always reports left and top as 0, so right and bottom are already the client
// width and height.
std::string ClientSize(HWND w) {
  RECT r{};
  ::GetClientRect(w, &r);
  return std::to_string(r.right) + "x" + std::to_string(r.bottom);
}

// Asks the control for its font with `WM_GETFONT` and reads that font's LOGFONTW. If the lookup
// fails, the structure stays zero-filled.
LOGFONTW FontOf(HWND w) {
  LOGFONTW lf{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(w, WM_GETFONT, 0, 0)), sizeof lf, &lf);
  return lf;
}

// Runs the program's message pump five times, so that work posted while one pass is handled still
// gets handled by a later pass.
void Pump() {
  for (int i = 0; i < 5; ++i) PumpMessages();
}

// The real windows over scripted components and shell, C:\ in a fresh folder.
class Windows : public ::testing::Test {
 protected:
  // Registers the standard and progress-bar control classes once for the whole suite, before any
  // fixture creates a window.
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&icc);
  }
  // The format pair makes the figures read with a comma between thousands and a dot before
  // decimals. For example, 1536000 bytes show as "1,500" KB and the speed as "150.00", as
  // ProgressBarAndFiguresFollowTheTwoEvents expects.
  Windows() {
    app::TInstallerConfig c;
    c.ExeFolder = "C:\\inst\\";
    c.PackageHost = "pkg.test";
    c.Format = {",", "."};
    program_ = std::make_unique<TProgram>(shell_, factory_, c);
  }
  // The program's windows are destroyed before the pump runs, so the messages their destruction
  // queues are handled while the fakes are still alive.
  ~Windows() override {
    program_.reset();
    Pump();
  }
  TfrmPrincipalQelvoOneInstall& Main() { return program_->frmPrincipalQelvoOneInstall; }
  TfrmStatus& Status() { return program_->frmStatus; }
  void Serve(const std::string& path, const std::string& body) { server_.Bodies["http://pkg.test:8997" + path] = body; }
  // Checks one profile's radio button directly. `profile` indexes `rgProdutosItems`, 0 to 7 in the
  // caption order listed in the layout test.
  void Select(int profile) {
    ::SendMessageW(Main().rgProdutosItems[static_cast<size_t>(profile)], BM_SETCHECK, BST_CHECKED, 0);
  }
  // Sends the main window the same `WM_COMMAND` the install button would send. `SendMessageW`
  // returns only after the handler does, so a whole run happens inside `Click`.
  void Click() {
    ::SendMessageW(Main().Handle(), WM_COMMAND, MAKEWPARAM(kInstallButtonId, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Main().cxButton1));
  }

  // Declaration order matters here. `log_` and `server_` come before the fakes that take them,
  // `root_` before the drive mapping that uses its path, and `program_` last, so it is destroyed
  // first.
  TLog log_;
  TFakeServer server_;
  TFakeFactory factory_{log_, server_};
  TFakeShell shell_{log_};
  test::TempFolder root_{"ui"};
  test::ScopedDriveC driveC_{root_.Native()};
  std::unique_ptr<TProgram> program_;
};

TEST_F(Windows, MainWindowStartsWithTheDocumentedLayout) {
  auto& m = Main();
  m.ShowCentred();
  // Every pixel figure below assumes 96 dpi, so the test stops here on any other value rather than
  // report a cascade of mismatches.
  ASSERT_EQ(m.Dpi().Value, 96) << "the checks below are the design's 96-dpi pixels";
  EXPECT_EQ(WindowText(m.Handle()), "Qelvo Install");
  EXPECT_EQ(ClientSize(m.Handle()), "572x348");
  // Fixed dialog border: no sizing frame, no minimise or maximise box.
  const LONG_PTR style = ::GetWindowLongPtrW(m.Handle(), GWL_STYLE);
  // Tests all three bits at once; any one of them set makes the expression nonzero and fails the
  // check.
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_TRUE(::GetWindowLongPtrW(m.Handle(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
  EXPECT_EQ(Rect(RectIn(m.Panel1->Handle(), m.Handle())), "0,0 572x65");
  // The caption's label ends at 558 and starts at 306, or further left when the face
  // needs it (see HeaderAndFiguresFitAtEveryDpi).
  const RECT label = RectIn(m.Label1, m.Panel1->Handle());
  // Only the right edge is fixed. The left edge may move left of 306 when the header face needs
  // more width.
  EXPECT_EQ(label.right, 558);
  EXPECT_LE(label.left, 306);
  EXPECT_EQ(label.top, 35);
  EXPECT_EQ(label.bottom - label.top, 24);
  EXPECT_EQ(WindowText(m.Label1), "Qelvo Tecnologia - Instalador");
  EXPECT_EQ(Rect(RectIn(m.Panel2->Handle(), m.Handle())), "0,65 572x283");
  const HWND body = m.Panel2->Handle();
  EXPECT_EQ(Rect(RectIn(m.ProgressBar1, body)), "16,177 543x20");
  EXPECT_EQ(Rect(RectIn(m.cxButton1, body)), "180,203 202x54");
  EXPECT_EQ(WindowText(m.cxButton1), "Baixar e Instalar");
  EXPECT_NE(::SendMessageW(m.cxButton1, BM_GETIMAGE, IMAGE_ICON, 0), 0) << "the 32 x 32 image";
  EXPECT_EQ(Rect(RectIn(m.rgProdutos, body)), "16,6 543x165");
  EXPECT_EQ(WindowText(m.rgProdutos), "Produtos");
  // Fonts: Tahoma 11 by default, 16 on the button and the profiles.
  EXPECT_EQ(std::wstring(FontOf(m.cxButton1).lfFaceName), L"Tahoma");
  EXPECT_EQ(FontOf(m.cxButton1).lfHeight, -16);
  EXPECT_EQ(FontOf(m.rgProdutosItems[0]).lfHeight, -16);
  EXPECT_EQ(FontOf(m.lConnectionInfo).lfHeight, -11);

  // Items 0 to 3 down the first column, 4 to 7 down the second, inside the box.
  const char* captions[] = {"QelvoPDV Completo", "QelvoERP Servidor", "QelvoERP Terminal", "QelvoOne Servidor",
                            "QelvoOne Terminal", "QelvoLoja Servidor", "QelvoLoja Terminal", "QelvoWebServer"};
  ASSERT_EQ(m.rgProdutosItems.size(), 8u);
  const RECT box = RectIn(m.rgProdutos, body);
  for (int i = 0; i < 8; ++i) {
    const HWND item = m.rgProdutosItems[static_cast<size_t>(i)];
    const RECT r = RectIn(item, body);
    EXPECT_EQ(WindowText(item), captions[i]);
    EXPECT_EQ(::SendMessageW(item, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // `i % 4` is nonzero for every item except the first of each column. Each such item must sit
    // lower than the one before it.
    if (i % 4) {
      EXPECT_GT(r.top, RectIn(m.rgProdutosItems[static_cast<size_t>(i - 1)], body).top);
    }
    // The item's left edge lies past the box's horizontal midpoint exactly for items 4 to 7, that
    // is, the second column.
    EXPECT_EQ(r.left > (box.left + box.right) / 2, i >= 4) << i;
    EXPECT_TRUE(r.left >= box.left && r.right <= box.right && r.top > box.top && r.bottom <= box.bottom) << i;
  }
  // No profile is checked at start, so the index is -1.
  EXPECT_EQ(m.ProfileIndex(), -1);
  PBRANGE range{};
  ::SendMessageW(m.ProgressBar1, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 100);
  EXPECT_EQ(::SendMessageW(m.ProgressBar1, PBM_GETPOS, 0, 0), 0);
  EXPECT_EQ(WindowText(m.lConnectionInfo), "");
  EXPECT_FALSE(::IsWindowVisible(Status().Handle()));

  // Tab order: the button, then the profiles (the bar takes no focus).
  EXPECT_EQ(::GetNextDlgTabItem(m.Handle(), m.cxButton1, FALSE), m.rgProdutosItems[0]);
  EXPECT_EQ(::GetNextDlgTabItem(m.Handle(), m.rgProdutosItems[0], FALSE), m.cxButton1);
  // Centred on the work area.
  RECT w{};
  ::GetWindowRect(m.Handle(), &w);
  const RECT area = WorkAreaOf(nullptr);
  // Compares sums of opposite edges instead of halving them, so centres within one pixel mean sums
  // within 2.
  EXPECT_LE(std::abs((w.left + w.right) - (area.left + area.right)), 2);
  EXPECT_LE(std::abs((w.top + w.bottom) - (area.top + area.bottom)), 2);
}

// Moved to a monitor of 192 dpi, the window takes the size Windows suggests and lays out
// every control and font at twice the design's pixels.
TEST_F(Windows, ScalesItsLayoutWhenTheDpiChanges) {
  auto& m = Main();
  m.ShowCentred();
  // The suggestion keeps this frame (no real monitor change scales it here).
  RECT outer{}, client{};
  ::GetWindowRect(m.Handle(), &outer);
  ::GetClientRect(m.Handle(), &client);
  // Builds the suggested frame from a client area of 1144x696 (572x348 doubled) plus the frame's
  // own thickness, measured above, placed at 10,10.
  RECT suggested{10, 10, 10 + 1144 + (outer.right - outer.left - client.right),
                 10 + 696 + (outer.bottom - outer.top - client.bottom)};
  ::SendMessageW(m.Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(m.Dpi().Value, 192);
  EXPECT_EQ(ClientSize(m.Handle()), "1144x696");
  const HWND body = m.Panel2->Handle();
  // The body starts at 130, twice the header's 65 pixels at 96 dpi.
  EXPECT_EQ(Rect(RectIn(body, m.Handle())), "0,130 1144x566");
  EXPECT_EQ(Rect(RectIn(m.cxButton1, body)), "360,406 404x108");
  EXPECT_EQ(Rect(RectIn(m.ProgressBar1, body)), "32,354 1086x40");
  EXPECT_EQ(FontOf(m.cxButton1).lfHeight, -32);
  m.SetConnectionInfo("1 / 2 KB  -  0.00 KB/s  -  00:00:01");
  // The figures' right edge lands at 1090, double the 545 it holds at 96 dpi.
  EXPECT_EQ(RectIn(m.lConnectionInfo, body).right, 1090);
}

TEST_F(Windows, StatusWindowLayoutTitleAndEscape) {
  auto& s = Status();
  EXPECT_EQ(ClientSize(s.Handle()), "759x83");
  const LONG_PTR style = ::GetWindowLongPtrW(s.Handle(), GWL_STYLE);
  // The status window has no caption, sizing frame, border or system menu; it draws its own title
  // line.
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER | WS_SYSMENU));
  EXPECT_TRUE(::GetWindowLongPtrW(s.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(s.TitleText(), "Qelvo ERP");
  EXPECT_EQ(s.MessageText(), "Mensagem");
  Main().ShowCentred();
  s.Display().MostrarStatus("Aguarde", "");
  EXPECT_TRUE(::IsWindowVisible(s.Handle()));
  EXPECT_EQ(Rect(RectIn(s.cxLabel1, s.Handle())), "2,2 755x24");
  EXPECT_EQ(Rect(RectIn(s.lblStatus, s.Handle())), "2,26 755x55");
  RECT a{}, b{};
  ::GetWindowRect(s.Handle(), &a);
  ::GetWindowRect(Main().Handle(), &b);
  // The status window is centred over the main window, with both centres within one pixel, checked
  // through edge sums.
  EXPECT_LE(std::abs((a.left + a.right) - (b.left + b.right)), 1);
  EXPECT_LE(std::abs((a.top + a.bottom) - (b.top + b.bottom)), 1);
  s.Display().MostrarStatus("Baixando...", "Qelvo Install");
  s.Display().MostrarStatus("Aguarde", "");
  // The call with an empty title left the earlier "Qelvo Install" in place.
  EXPECT_EQ(s.TitleText(), "Qelvo Install");
  ::SendMessageW(s.Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
  // Escape hides the window, yet the display still reports itself active.
  EXPECT_FALSE(::IsWindowVisible(s.Handle()));
  EXPECT_TRUE(s.Display().ATIVO);
}

TEST_F(Windows, ProgressBarAndFiguresFollowTheTwoEvents) {
  auto& m = Main();
  auto& installer = m.Installer();
  const HWND body = m.Panel2->Handle();
  // `HR_ReadCount` sets the bar's upper limit to the total of 10240000 and its position to the
  // 512000 read so far.
  installer.fQvDownloadHookStatus(app::THookSocketReason::HR_ReadCount, 10240000, 512000);
  // With `FALSE` and no structure, `PBM_GETRANGE` returns the upper limit alone.
  EXPECT_EQ(::SendMessageW(m.ProgressBar1, PBM_GETRANGE, FALSE, 0), 10240000);
  EXPECT_EQ(::SendMessageW(m.ProgressBar1, PBM_GETPOS, 0, 0), 512000);
  // 1536000 / 1024 = 1500 and 10240000 / 1024 = 10000, shown as "1,500" and "10,000". The last
  // argument, 59, becomes "00:00:59".
  installer.fQvDownloadHookMonitor(10240000, 1536000, 150.0, 0, 0, 59);
  EXPECT_EQ(::SendMessageW(m.ProgressBar1, PBM_GETPOS, 0, 0), 1536000);
  EXPECT_EQ(WindowText(m.lConnectionInfo), "1,500 / 10,000 KB  -  150.00 KB/s  -  00:00:59");
  // Right-justified below the button: the right edge stays put as the text grows.
  const RECT first = RectIn(m.lConnectionInfo, body);
  EXPECT_EQ(first.right, 545);
  EXPECT_EQ(first.top, 263);
  // All bytes read, a larger speed and 3725 seconds give a longer line, so its left edge must move
  // left while the right edge holds.
  installer.fQvDownloadHookMonitor(10240000, 10240000, 1500.5, 0, 0, 3725);
  const RECT second = RectIn(m.lConnectionInfo, body);
  EXPECT_EQ(second.right, 545);
  EXPECT_LT(second.left, first.left);
  // A new connection starts the bar again at 0.
  installer.fQvDownloadHookStatus(app::THookSocketReason::HR_Connect, 0, 0);
  EXPECT_EQ(::SendMessageW(m.ProgressBar1, PBM_GETPOS, 0, 0), 0);
  // Past the end (head bytes counted with the body) the bar shows full.
  installer.fQvDownloadHookStatus(app::THookSocketReason::HR_ReadCount, 475, 0);
  // 719 bytes counted against a total of 475 leaves the bar at 475, its upper limit.
  installer.fQvDownloadHookMonitor(475, 719, 1.0, 0, 0, 0);
  EXPECT_EQ(::SendMessageW(m.ProgressBar1, PBM_GETPOS, 0, 0), 475);
}

// At 96 and 144 dpi the header caption keeps its face's letter spacing and fits its
// label inside the header, and the longest figures stay clear of the bar and the button.
TEST_F(Windows, HeaderAndFiguresFitAtEveryDpi) {
  auto& m = Main();
  m.ShowCentred();
  for (const UINT dpi : {96u, 144u}) {
    RECT outer{}, client{};
    ::GetWindowRect(m.Handle(), &outer);
    ::GetClientRect(m.Handle(), &client);
    // At 144 dpi this gives MulDiv(572,144,96) = 858 by MulDiv(348,144,96) = 522.
    const int width = MulDiv(572, static_cast<int>(dpi), 96), height = MulDiv(348, static_cast<int>(dpi), 96);
    RECT suggested{0, 0, width + (outer.right - outer.left - client.right),
                   height + (outer.bottom - outer.top - client.bottom)};
    ::SendMessageW(m.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    ASSERT_EQ(m.Dpi().Value, static_cast<int>(dpi));
    // Sets the widest figures line the test uses, to measure it against the label and its
    // neighbours.
    m.SetConnectionInfo("2.097.152 / 2.097.152 KB  -  123456,78 KB/s  -  18:12:15");
    // Lets the label take its new size and font before its rectangle is read.
    Pump();
    const HWND body = m.Panel2->Handle();
    RECT overlap{};
    const RECT figures = RectIn(m.lConnectionInfo, body), bar = RectIn(m.ProgressBar1, body),
               button = RectIn(m.cxButton1, body);
    RECT bodyRect{};
    ::GetClientRect(body, &bodyRect);
    // `IntersectRect` returns false when the two rectangles share no pixel.
    EXPECT_FALSE(::IntersectRect(&overlap, &figures, &bar))
        << dpi << " dpi: figures " << Rect(figures) << ", bar " << Rect(bar);
    EXPECT_FALSE(::IntersectRect(&overlap, &figures, &button)) << dpi << " dpi: figures " << Rect(figures);
    EXPECT_TRUE(figures.left >= 0 && figures.bottom <= bodyRect.bottom) << dpi << " dpi: figures " << Rect(figures);
    // The figures' text at its font's width fits the label.
    HDC dc = ::GetDC(m.lConnectionInfo);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(m.lConnectionInfo, WM_GETFONT, 0, 0)));
    const std::wstring info = Wide(WindowText(m.lConnectionInfo));
    SIZE infoSize{};
    ::GetTextExtentPoint32W(dc, info.c_str(), static_cast<int>(info.size()), &infoSize);
    ::SelectObject(dc, old);
    ::ReleaseDC(m.lConnectionInfo, dc);
    EXPECT_LE(infoSize.cx, figures.right - figures.left) << dpi << " dpi";
    EXPECT_LE(infoSize.cy, figures.bottom - figures.top) << dpi << " dpi";

    // The caption, measured in the bold header font at no extra letter spacing.
    const LOGFONTW header = FontOf(m.Label1);
    EXPECT_GE(header.lfWeight, FW_BOLD);
    // At 144 dpi, 19 × 144 / 96 = 28.5, which MulDiv rounds to 29, so the height is -29.
    EXPECT_EQ(header.lfHeight, -MulDiv(19, static_cast<int>(dpi), 96));
    dc = ::GetDC(m.Label1);
    old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(m.Label1, WM_GETFONT, 0, 0)));
    const std::wstring caption = Wide(WindowText(m.Label1));
    SIZE captionSize{};
    ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &captionSize);
    ::SelectObject(dc, old);
    ::ReleaseDC(m.Label1, dc);
    const RECT label = RectIn(m.Label1, m.Panel1->Handle());
    RECT panel{};
    ::GetClientRect(m.Panel1->Handle(), &panel);
    EXPECT_LE(captionSize.cx, label.right - label.left) << dpi << " dpi: the caption is cut";
    // Two pixels of slack allow the face's cell to be slightly taller than the label.
    EXPECT_LE(captionSize.cy, label.bottom - label.top + 2) << dpi << " dpi: the caption is cut";
    EXPECT_TRUE(label.left >= 0 && label.right <= panel.right && label.bottom <= panel.bottom)
        << dpi << " dpi: label " << Rect(label);
  }
}

TEST_F(Windows, PicturesOfBothWindows) {
  auto& m = Main();
  Select(1);
  m.ShowCentred();
  // The bar stands at 4608000 of 10240000 bytes, 45 percent, so the picture shows a part-filled
  // bar.
  m.Installer().fQvDownloadHookStatus(app::THookSocketReason::HR_ReadCount, 10240000, 0);
  m.Installer().fQvDownloadHookMonitor(10240000, 4608000, 150.0, 0, 0, 59);
  Status().Display().MostrarStatus("Baixando atualização do QelvoERP...", "Qelvo Install");
  Pump();
  // The pictures go under the build folder, which the build supplies as `QELVO_BINARY_DIR`.
  const auto dir = std::filesystem::path(QELVO_BINARY_DIR) / "ui-win32-shots";
  std::filesystem::create_directories(dir);
  // Captures the client area of each window, without its frame.
  const TShot main = ShootClient(m.Handle()), status = ShootClient(Status().Handle());
  ASSERT_EQ(main.Width, 572);
  ASSERT_EQ(main.Height, 348);
  ASSERT_EQ(status.Width, 759);
  ASSERT_EQ(status.Height, 83);
  EXPECT_TRUE(SavePng(main, (dir / "main-window.png").string()));
  EXPECT_TRUE(SavePng(status, (dir / "status-window.png").string()));
  // The header's blue, the white body, the status window's black frame and grey title line.
  EXPECT_EQ(main.At(5, 5), Rgb(0, 64, 128));
  EXPECT_EQ(main.At(5, 100), Rgb(255, 255, 255));
  EXPECT_EQ(status.At(0, 40), Rgb(0, 0, 0));
  EXPECT_EQ(status.At(5, 5), Rgb(90, 88, 88));
  EXPECT_EQ(status.At(5, 60), Rgb(255, 255, 255));

  // The same at 144 dpi (a monitor at 150 %), for a person to compare.
  RECT outer{}, client{};
  ::GetWindowRect(m.Handle(), &outer);
  ::GetClientRect(m.Handle(), &client);
  // 858x522 is the 572x348 client area scaled to 144 dpi, plus the frame's thickness.
  RECT suggested{0, 0, 858 + (outer.right - outer.left - client.right),
                 522 + (outer.bottom - outer.top - client.bottom)};
  ::SendMessageW(m.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  ::SendMessageW(Status().Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
  CentreOver(Status().Handle(), WorkAreaOf(nullptr));  // wider now: all of it on the screen
  // Sends the figures again after the scaling, so the label is refilled at the new size before the
  // capture.
  m.Installer().fQvDownloadHookMonitor(10240000, 4608000, 150.0, 0, 0, 59);
  Pump();
  const TShot main144 = ShootClient(m.Handle()), status144 = ShootClient(Status().Handle());
  EXPECT_EQ(main144.Width, 858);
  // MulDiv(759,144,96) = 1138.5, which rounds to 1139.
  EXPECT_EQ(status144.Width, 1139);
  EXPECT_TRUE(SavePng(main144, (dir / "main-window-144dpi.png").string()));
  EXPECT_TRUE(SavePng(status144, (dir / "status-window-144dpi.png").string()));
  EXPECT_EQ(main144.At(5, 5), Rgb(0, 64, 128));
  std::printf("pictures: %s\n", dir.string().c_str());
}

// The run goes through the real message and input boxes, answered by the answerer.
TEST_F(Windows, InstallRunsThroughTheRealBoxes) {
  Serve("/qelvo/public/qelvopdvfull.zip", "pdv full");
  Serve("/qelvo/public/QelvoBridge.zip", "bridge");
  Serve("/qelvo/public/qelvopdv.zip", "pdv");
  Serve("/qelvo/public/layoutpdv/demo.zip", "layout");
  auto& m = Main();
  m.ShowCentred();
  Select(0);
  {
    TBoxAnswerer boxes;
    // "nada" names a layout that is not served, which brings the error message and a second
    // question. "demo" matches the served layout/demo.zip.
    boxes.SetInputs({"nada", "demo"});
    Click();
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"input Nome da Empresa", "message O layout não existe nada.zip",
                                                       "input Nome da Empresa"}));
    ASSERT_FALSE(boxes.Seen().empty());
    EXPECT_EQ(boxes.Seen().front().Caption, "Layout PDV");
  }
  // After the run the status window is hidden and the button is enabled again.
  EXPECT_FALSE(::IsWindowVisible(Status().Handle()));
  EXPECT_TRUE(::IsWindowEnabled(m.cxButton1));
  {
    // Second run: every package is there; No keeps them, Cancel in the input box skips
    // the layout.
    TBoxAnswerer boxes;
    // The log is cleared so that the download check below sees only this second run.
    log_.clear();
    Click();
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{
                  "confirm Já existe um arquivo QelvoPDVFull.zip baixado. Deseja descartar e baixar novamente?",
                  "input Nome da Empresa",
                  "confirm Já existe um arquivo QelvoBridge.zip baixado. Deseja descartar e baixar novamente?",
                  "confirm Já existe um arquivo QelvoPDV.zip baixado. Deseja descartar e baixar novamente?"}));
    // The first box of the second run is a confirmation about a package already downloaded.
    EXPECT_EQ(boxes.Seen().front().Caption, "Confirmação");
    // The status window ("Aguarde") is up during the questions: the boxes go above it.
    for (const auto& b : boxes.Seen()) EXPECT_TRUE(b.Topmost) << b.Text;
    EXPECT_TRUE(app::testing::Filter(log_, {"download"}).empty());
  }
}

// The hook stands in for every box, so no window appears and each answer is taken in turn from the
// queue.
TEST_F(Windows, TheHookAnswersEveryBoxInPlaceOfAPerson) {
  Serve("/qelvo/public/qelvopdvfull.zip", "pdv full");
  Serve("/qelvo/public/QelvoBridge.zip", "bridge");
  Serve("/qelvo/public/qelvopdv.zip", "pdv");
  std::vector<TBox> seen;
  // Answers in order: the company name, OK on the message, and Cancel on the second input. Its
  // text is not used.
  std::deque<TBoxAnswer> answers{{true, "Café & Cia"}, {true, {}}, {false, "ignored: Cancel"}};
  const TBoxHook before = SetBoxHook([&](const TBox& b) {
    seen.push_back(b);
    // Once the queue is empty, a default-constructed answer is returned.
    TBoxAnswer a = answers.empty() ? TBoxAnswer{} : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  });
  Main().ShowCentred();
  Select(0);
  Click();
  // The previous hook is restored before any ASSERT can return early, so no later test runs with
  // this one installed.
  SetBoxHook(before);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].Kind, TBoxKind::Input);
  EXPECT_EQ(seen[0].Caption, "Layout PDV");
  EXPECT_EQ(seen[1].Kind, TBoxKind::Message);
  EXPECT_EQ(seen[1].Text, "O layout não existe Café & Cia.zip");
  EXPECT_EQ(seen[2].Kind, TBoxKind::Input);  // Cancel: the layout is skipped
  // Cancel ends the questions: no fourth box follows.
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(app::testing::Filter(log_, {"download"}).size(), 4u);
}

// Nothing is served for profile 7 here, so the run fails, and that single error reaches the
// operator in one box.
TEST_F(Windows, AFailureIsShownInAnErrorBox) {
  auto& m = Main();
  m.ShowCentred();
  Select(7);
  TBoxAnswerer boxes;
  Click();
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].Kind, "error");
  EXPECT_EQ(boxes.Seen()[0].Caption, "Qelvo Install");
  EXPECT_EQ(boxes.Seen()[0].Text, "File not found");
  // The button is enabled again after a failed run.
  EXPECT_TRUE(::IsWindowEnabled(m.cxButton1));
}

TEST_F(Windows, ClickAndCloseDuringARun) {
  Serve("/qelvo/public/QelvoWebServerSvc.zip", "svc");
  auto& m = Main();
  m.ShowCentred();
  Select(7);
  bool enabledDuringRun = true, visibleAfterClose = false;
  // `DuringTransfer` runs inside the download, while the install handler is still on the stack.
  factory_.Downloader->DuringTransfer = [&] {
    enabledDuringRun = ::IsWindowEnabled(m.cxButton1);
    Click();  // the handler ignores it: no second run
    ::SendMessageW(m.Handle(), WM_CLOSE, 0, 0);  // deferred
    // The window is still visible right after `WM_CLOSE`, because the close waits for the run to
    // end.
    visibleAfterClose = ::IsWindowVisible(m.Handle());
  };
  Click();
  EXPECT_FALSE(enabledDuringRun);
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_EQ(app::testing::Filter(log_, {"download"}).size(), 1u);
  // Gives the deferred close its turn once the run has returned.
  Pump();
  EXPECT_FALSE(::IsWindow(m.Handle())) << "closed when the run ended";
}

// The input box from the keyboard: Enter takes the typed text, Escape cancels.
TEST(InputBox, EnterTakesTheTextEscapeCancels) {
  struct TCase {
    WPARAM Key;
    std::optional<std::string> Expected;
  };
  for (const TCase& c : {TCase{VK_RETURN, "Café & Cia"}, TCase{VK_ESCAPE, std::nullopt}}) {
    // Polls up to 500 times at 10 ms, about five seconds, for this process's input box, then types
    // into it from this thread.
    std::thread typist([&] {
      HWND box = nullptr;
      for (int i = 0; i < 500 && !box; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        box = FindProcessWindow(::GetCurrentProcessId(), kInputBoxClass);
      }
      // If no box appeared, the thread quits without typing.
      if (!box) return;
      const HWND edit = ::GetDlgItem(box, kInputBoxEditId);
      ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Café & Cia"));
      ::PostMessageW(edit, WM_KEYDOWN, c.Key, 0);
    });
    // The box runs modally on this thread, which handles the text and key the typist sends.
    const auto answer = RunInputBox(nullptr, "Layout PDV", "Nome da Empresa", "");
    // The join comes before the check, so the thread has finished with `c` and the box before the
    // next case starts.
    typist.join();
    EXPECT_EQ(answer, c.Expected) << c.Key;
  }
}

// A window procedure that lets an exception escape reaches the application-wide display.
TEST(ExceptionDisplay, ShowsAnEscapedExceptionInABox) {
  class TThrowing : public TWindow {
   public:
    TThrowing() {
      RegisterClassOnce(L"QelvoTestThrowing", nullptr);
      CreateHandle(0, L"QelvoTestThrowing", L"throwing", WS_POPUP, 0, 0, 10, 10, nullptr);
    }

   protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
      // Any exception escapes `HandleMessage` on `WM_USER`; every other message takes the base
      // handling.
      if (msg == WM_USER) throw rtl::Exception("Não foi possível renomear o arquivo: a para b");
      return TWindow::HandleMessage(msg, wp, lp);
    }
  } window;
  std::vector<TBox> seen;
  const TBoxHook before = SetBoxHook([&](const TBox& b) {
    seen.push_back(b);
    return TBoxAnswer{true, {}};
  });
  // The escaped exception is caught before `SendMessageW` returns, which gives 0 after the box is
  // shown.
  EXPECT_EQ(::SendMessageW(window.Handle(), WM_USER, 0, 0), 0);
  // The previous hook is restored before the ASSERT below can return early.
  SetBoxHook(before);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Kind, TBoxKind::Error);
  EXPECT_EQ(seen[0].Caption, "Qelvo Install");
  EXPECT_EQ(seen[0].Text, "Não foi possível renomear o arquivo: a para b");
}

}  // namespace
}  // namespace qelvo::ui::win32::testing
