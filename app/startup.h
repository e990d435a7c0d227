#pragma once

class QApplication;

// Everything start-up does before the main window is built: application name, window
// icon from "appicon.ico" in the working directory (none when missing), the theme, and
// the catalog with the language setting.
void prepareApplication(QApplication& app);
