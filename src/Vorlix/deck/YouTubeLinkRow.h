#pragma once

#include <QWidget>

class QLineEdit;

namespace vorlix {

class ActivitySpinner;
class LabelButton;
class VorlixViewModel;

// The downloader's link field and DOWNLOAD button. The field writes the model's link on every
// edit and is locked while a download runs; the button starts the model's download and can be
// pressed only while no download runs and the field holds text (blanks count). Return in the
// field starts nothing. While downloading, the button turns orange and reads "DOWNLOADING"
// beside a white spinner.
class YouTubeLinkRow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int fieldHeight = 40;

    YouTubeLinkRow(VorlixViewModel& model, const QString& placeholder, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    LabelButton* downloadButton() const { return button_; }
    ActivitySpinner* spinner() const { return spinner_; }

  signals:
    // The user changed the link.
    void linkEdited();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showModel();
    void placeSpinner();

    VorlixViewModel& model_;
    QLineEdit* field_;
    LabelButton* button_;
    ActivitySpinner* spinner_;
    bool shownDownloading_ = false;
};

} // namespace vorlix
