#pragma once
// The player's application object: brings the process up, runs the main window as the
// main loop and saves the language and the window size mode when it closes.
//
// Start-up order: codec library, language list, position offset table (only when
// "GPS_Offset_Auto" is 1), then the main window, run modally. The window itself is given as
// a callable so that this sequence holds no user-interface code; the desktop program passes
// one that builds and runs its Qt main window.
#include <functional>

#include "app/Language.h"
#include "app/SettingsStore.h"
#include "vehicle/PositionOffset.h"

namespace vembra {

// Makes the codec library ready for decoders. FFmpeg 4 and later register every codec
// themselves when the library loads (avcodec_register_all is gone), so there is nothing
// to call here; the function stays as the one place start-up would do it.
void InitialiseCodecLibrary();

class CPymoPlayerApp {
public:
    CPymoPlayerApp(CSettingsStore& settings, CLanguages& languages, PositionOffsetCorrector& offsets);

    // Runs the whole life of the player: start-up, runMainWindow (returns when the user closed
    // the window), then saving. Returns false, as the process then ends: there is no loop of
    // the application's own.
    bool InitInstance(const std::function<void()>& runMainWindow);

private:
    CSettingsStore& m_settings;
    CLanguages& m_languages;
    PositionOffsetCorrector& m_offsets;
};

}  // namespace vembra
