#pragma once
// A segment read-out: a short text drawn as seven- or fourteen-segment characters (digits,
// letters, a few symbols) and narrow dot characters (colon, full stop), each segment a filled
// outline scaled to the control. Characters outside the tables take no cell.
#include <QColor>
#include <QPolygonF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vembra::ui {

// Cell height of every character, in outline units.
inline constexpr int kDigiCellHeight = 83;

class CDigiChar {
public:
    virtual ~CDigiChar() = default;
    int CellWidth() const { return m_cellWidth; }
    std::uint16_t Mask() const { return m_mask; }
    int SegmentCount() const { return static_cast<int>(m_segments.size()); }
    bool HideUnlit() const { return m_hideUnlit; }
    const std::vector<QPolygonF>& Segments() const { return m_segments; }
    bool Lit(int segment) const { return (m_mask >> segment) & 1; }

protected:
    CDigiChar(int cellWidth, std::uint16_t mask, bool hideUnlit)
        : m_cellWidth(cellWidth), m_mask(mask), m_hideUnlit(hideUnlit) {}
    std::vector<QPolygonF> m_segments;

private:
    int m_cellWidth;
    std::uint16_t m_mask;
    bool m_hideUnlit;
};

class CDigi7Segment : public CDigiChar {
public:
    CDigi7Segment(std::uint16_t mask, bool rounded, bool hideUnlit);
};

class CDigi14Segment : public CDigiChar {
public:
    CDigi14Segment(std::uint16_t mask, bool rounded, bool hideUnlit);
};

class CDigiColonDotChar : public CDigiChar {
public:
    CDigiColonDotChar(std::uint16_t mask, bool rounded, bool hideUnlit);
};

class CDigiStatic : public QWidget {
    Q_OBJECT
public:
    // Style bits.
    static constexpr std::uint32_t kRounded = 0x01;
    static constexpr std::uint32_t kFourteenDigits = 0x02;
    static constexpr std::uint32_t kKeepProportion = 0x04;
    static constexpr std::uint32_t kHideUnlit = 0x08;
    static constexpr std::uint32_t kBlendedOutline = 0x10;

    explicit CDigiStatic(QWidget* parent = nullptr);

    // "?" shows the control's own window text.
    void SetText(const QString& text);
    QString Text() const { return m_text; }
    void SetWindowText(const QString& text);
    void SetColours(std::uint32_t unlit, std::uint32_t lit);
    // Refused (false) when a bit is both removed and added.
    bool ModifyDigiStyle(std::uint32_t remove, std::uint32_t add);
    std::uint32_t Style() const { return m_style; }
    void SetBackgroundColour(std::uint32_t colour);
    void SetTransparent(bool transparent);
    bool Transparent() const { return m_transparent; }
    void Refresh();

    // The characters as the next paint shows them (rebuilt when dirty).
    const std::vector<std::unique_ptr<CDigiChar>>& Characters();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void Rebuild();

    QString m_text = QStringLiteral("?");
    QString m_windowText;
    bool m_dirty = true;
    std::vector<std::unique_ptr<CDigiChar>> m_chars;
    std::uint32_t m_style = 0x14;
    std::uint32_t m_unlit = 0x003400;
    std::uint32_t m_lit = 0x00FF00;
    std::uint32_t m_background = 0x000000;
    bool m_transparent = false;
};

// The segment masks of one character; nothing for characters without one.
std::optional<std::uint16_t> SevenSegmentMask(QChar c);
std::optional<std::uint16_t> FourteenSegmentMask(QChar c);

}  // namespace vembra::ui
