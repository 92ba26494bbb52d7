#pragma once

#include <optional>

#include <QDialog>
#include <QImage>

class QVBoxLayout;

namespace tavrix {

class AppNavigationState;

// The smart import sheet's frame: its header with 关闭 (Escape). It takes the material the
// navigation state hands over; the import tabs fill its body.
class SmartImportSheet final : public QDialog
{
    Q_OBJECT

  public:
    SmartImportSheet(AppNavigationState& navigation, QWidget* parent);
    QVBoxLayout* body() const
    {
        return m_body;
    }

    // What the sheet took from the navigation state when it opened.
    struct Material
    {
        std::optional<QImage> image;
        std::optional<QString> imageName;
        std::optional<QString> text;
        bool autoScreenCapture = false;
    };
    const Material& material() const
    {
        return m_material;
    }

  private:
    QVBoxLayout* m_body;
    Material m_material;
};

// The settings sheet of the main window (640×580): the headline 设置, 完成 (Escape) and the
// settings below.
class SettingsSheet final : public QDialog
{
    Q_OBJECT

  public:
    explicit SettingsSheet(QWidget* parent);
    QVBoxLayout* body() const
    {
        return m_body;
    }

  private:
    QVBoxLayout* m_body;
};

} // namespace tavrix
