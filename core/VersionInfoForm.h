#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

// "Versie Informatie": the program file's version information and the
// maker's web address.
class TVersionInfoForm : public QDialog
{
    Q_OBJECT
public:
    explicit TVersionInfoForm(QWidget *owner = nullptr);

    QLabel *FileDescriptionLabel = nullptr;
    QLabel *FileVersionLabel = nullptr;
    QLabel *ProductVersionLabel = nullptr;
    QLabel *CompanyNameLabel = nullptr;
    QLabel *LegalCopyrightLabel = nullptr;
    QLabel *CommentsLabel = nullptr;
    QLabel *Label7 = nullptr;
    QPushButton *OKButton = nullptr;

    // The web address behind Label7.
    static QString MakerWebAddress();
    // Label7's click: purple, then the site in the desktop's browser.
    void Label7Click();
};
