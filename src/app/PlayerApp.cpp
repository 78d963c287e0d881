#include "app/PlayerApp.h"

namespace vembra {

void InitialiseCodecLibrary() {}

CPymoPlayerApp::CPymoPlayerApp(CSettingsStore& settings, CLanguages& languages,
                               PositionOffsetCorrector& offsets)
    : m_settings(settings), m_languages(languages), m_offsets(offsets) {}

bool CPymoPlayerApp::InitInstance(const std::function<void()>& runMainWindow) {
    InitialiseCodecLibrary();
    m_languages.LoadLanguages();
    // A missing or bad table leaves the corrector empty; positions then stay as recorded.
    if (m_settings.Read(cfg::kGpsOffsetAuto) == 1)
        m_offsets.Load(m_settings.ProgramFolder() + kPositionOffsetFileName);
    if (runMainWindow) runMainWindow();
    m_settings.SaveLanguage();
    m_settings.SaveUIMode();
    return false;
}

}  // namespace vembra
