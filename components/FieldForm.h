#pragma once
// Base dialog for editing a set of fields: snapshots them when shown,
// restores them on Cancel, accepts them on OK, resets them to their creation
// values, and writes and reads them as one value stream or XML node.
#include "components/NumFld.h"
#include "platform/ui/Message.h"

#include <QByteArray>
#include <QDialog>
#include <QDomElement>
#include <QFrame>
#include <QList>
#include <QPushButton>
#include <functional>

class TValueReader;
class TValueWriter;

enum TReadResultCode
{
    rrcOk,
    rrcUnknownComp,
    rrcUnknownClass,
    rrcClassMisMatch,
    rrcStreamError,
    rrcXmlError
};

// A frame of fields inside a field form. Its fields are shown, restored,
// accepted, assigned and kept in XML with the form's own.
class TFieldFrame : public QFrame
{
    Q_OBJECT
public:
    explicit TFieldFrame(QWidget *parent = nullptr) : QFrame(parent) {}
};

// The help of a help context number; there is no help viewer here, so the
// program may install one. Without one the call does nothing.
void SetHelpHook(std::function<void(int helpContext)> hook);
void ShowHelpContext(int helpContext);

class TFieldForm : public QDialog
{
    Q_OBJECT
public:
    explicit TFieldForm(QWidget *parent = nullptr);

    // The four bytes after the end of the list.
    const QByteArray EndCode = QByteArrayLiteral(",,,,");
    TReadResultCode ReadResultCode = rrcOk;
    // The last XML read had to discard data.
    bool VersionUpdated = false;
    // True while ResetToCreateFormState runs.
    bool RevertingToDefaults = false;
    // The XML node last read or written.
    QDomElement FormXmlRootNode;
    // How WriteToXML writes values.
    TXmlWriteOptions XmlOptions;
    int HelpContext = 0;

    QFrame *BottomButtonsPanel;
    QPushButton *OKbtn;
    QPushButton *Cancelbtn;
    QPushButton *HelpBtn;
    // Where a descendant puts its controls (above the buttons).
    QWidget *ClientArea() const { return m_client; }

    virtual void CustomReadFromStream(TValueReader &Reader);
    // The base writes the marker text "CustomWriteToStream".
    virtual void CustomWriteToStream(TValueWriter &Writer);
    virtual void CustomReadFromXML(const QDomElement &Node);
    virtual void CustomWriteToXML(const QDomElement &Node);
    virtual QString IDstr();
    // Stream errors outside a field's record are EReadError (with
    // ReadResultCode rrcStreamError); a stream without the signature is
    // EInvalidStreamFormat.
    virtual bool ReadfromStream(TValueReader &Reader, bool Warn);
    virtual void WritetoStream(TValueWriter &Writer);
    virtual void WriteToXML(QDomElement ParentXmlNode);
    virtual bool ReadFromXML(QDomElement ParentXmlNode, bool Warn);
    virtual void ResetToCreateFormState(bool AlsoIfInvisible);
    // From a form of the same class, field by field of the same name.
    virtual void Assign(QObject *Source);

    // The XML text parsed and read from its document element; text that is
    // no XML gives rrcXmlError and false.
    bool ReadFromXMLText(const QByteArray &xml, bool Warn);

    // Takes the creation values; a descendant calls it at the end of its constructor.
    void FormCreate();
    // The show handler: every field takes its copy value.
    void SetCopyValues();
    void OKbtnClick();
    void HelpBtnClick();
    void done(int r) override;

    static bool ControlIsVisible(const QWidget *AControl);

    // The form's own fields (outside frames), in the order they were made.
    QList<QWidget *> OwnFields() const;
    // The frames below the form that lie in no other frame.
    QList<TFieldFrame *> OwnFrames() const;
    // The fields of a frame, one frame deep.
    static QList<QWidget *> FrameFields(const QWidget *frame);
    // Every field: own ones, then those of each frame.
    QList<QWidget *> AllFields() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Skips to the end code; false when it is not found.
    bool skipToEndCode(TValueReader &r);
    QWidget *ownComponent(const QString &name) const;
    bool m_created = false;
    QWidget *m_client;
};
