#pragma once
// One install run through the real windows with nobody at the screen: the profile is
// selected and the install button clicked as an operator would, every box is answered,
// and what happens is printed and photographed.
#include <string>
#include <vector>

namespace qelvo::ui::demo {

struct THeadlessOptions {
  int Profile = -1;
  std::string ScreensFolder;
  // Company names typed into the store layout box, in order; the box after the last is
  // cancelled. A name the server lacks shows the "layout missing" box and the loop.
  std::vector<std::string> Layouts;
  // Put before the screenshots' numbers, so that a second pass keeps the first's.
  std::string ShotPrefix;
  int Port = 8997;
};

// Runs the profile against the package server on 127.0.0.1; 0 when no error box was
// shown, 1 otherwise. Needs the application object.
int RunHeadless(const THeadlessOptions& options);

}  // namespace qelvo::ui::demo
