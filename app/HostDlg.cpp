#include "app/HostDlg.h"
#include "app/FtpAddress.h"
#include "app/Hints.h"
#include "ftp/WireText.h"
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

namespace {
// An eye, crossed out when `crossed`: for desktops whose icon theme has none.
QIcon DrawnEye(bool crossed)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 2.5));
    QPainterPath lids;
    lids.moveTo(3, 16);
    lids.quadTo(16, 3, 29, 16);
    lids.quadTo(16, 29, 3, 16);
    painter.drawPath(lids);
    painter.setBrush(QColor(0x40, 0x40, 0x40));
    painter.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    if (crossed)
        painter.drawLine(6, 27, 26, 5);
    return QIcon(pixmap);
}

// What a user picking an encoding knows: the region or script of the server.
QString EncodingCaption(const QString& encoding)
{
    static const QHash<QString, QString> regions{
        {QStringLiteral("ISO-8859-1"), QStringLiteral("Western European")},
        {QStringLiteral("Windows-1252"), QStringLiteral("Western European, Windows")},
        {QStringLiteral("ISO-8859-15"), QStringLiteral("Western European with euro")},
        {QStringLiteral("ISO-8859-2"), QStringLiteral("Central European")},
        {QStringLiteral("Windows-1250"), QStringLiteral("Central European, Windows")},
        {QStringLiteral("Windows-1251"), QStringLiteral("Cyrillic, Windows")},
        {QStringLiteral("KOI8-R"), QStringLiteral("Cyrillic, Russian")},
    };
    const QString region = regions.value(encoding);
    return region.isEmpty() ? encoding : QStringLiteral("%1 (%2)").arg(encoding, region);
}

QIcon EyeIcon(bool crossed)
{
    return QIcon::fromTheme(crossed ? QStringLiteral("view-conceal-symbolic") : QStringLiteral("view-reveal-symbolic"),
                            DrawnEye(crossed));
}
}

THostDlg::THostDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HostDlg"));
    setWindowTitle(QStringLiteral("Host settings"));
    auto* grid = new QGridLayout(this);
    edtHost = AddRow("edtHost", QStringLiteral("Host"), 121, 0);
    edtDesc = AddRow("edtDesc", QStringLiteral("Description"), 261, 1);
    edtUser = AddRow("edtUser", QStringLiteral("Username"), 121, 2);
    edtPass = AddRow("edtPass", QStringLiteral("Password"), 121, 3);
    edtLocal = AddRow("edtLocal", QStringLiteral("Local folder"), 261, 4);
    edtRemote = AddRow("edtRemote", QStringLiteral("Remote folder"), 261, 5);
    const QString hostHelp = QStringLiteral("The server's name or address. Also takes host:port, [IPv6 address]:port "
                                            "and ftp://user:password@host:port/folder, which fill the other fields.");
    edtHost->setToolTip(hostHelp);
    edtHost->setAccessibleDescription(hostHelp);
    edtHost->setPlaceholderText(QStringLiteral("ftp.example.com"));
    AddSecurity(6);
    AddPortAndMode(7);
    AddEncoding(8);
    AddTransferOptions(9);
    AddHostError(11);

    actShowPassword = new QAction(this);
    actShowPassword->setObjectName(QStringLiteral("actShowPassword"));
    actShowPassword->setCheckable(true);
    edtPass->addAction(actShowPassword, QLineEdit::TrailingPosition);
    connect(actShowPassword, &QAction::toggled, this, &THostDlg::ShowPassword);
    ShowPassword(false);

    // The buttons sit beside the short edits, right of the user name and password.
    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    grid->addWidget(btnOk, 2, 2, Qt::AlignRight);
    grid->addWidget(btnCancel, 3, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    SetAccessible(btnOk, btnOk->text());
    SetAccessible(btnCancel, btnCancel->text());
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(edtHost, edtPort);
    setTabOrder(edtPort, edtDesc);
    setTabOrder(edtDesc, edtUser);
    setTabOrder(edtUser, edtPass);
    setTabOrder(edtPass, btnCancel);
    setTabOrder(btnCancel, btnOk);
    setTabOrder(btnOk, edtLocal);
    setTabOrder(edtLocal, edtRemote);
    setTabOrder(edtRemote, cmbSecurity);
    setTabOrder(cmbSecurity, cmbTransferMode);
    setTabOrder(cmbTransferMode, cmbEncoding);
    setTabOrder(cmbEncoding, chkTemporaryUploadNames);
    setTabOrder(chkTemporaryUploadNames, chkKeepTimes);

    grid->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumSize(345, 198);
}

void THostDlg::AddPortAndMode(int modeRow)
{
    auto* grid = static_cast<QGridLayout*>(layout());
    // The port sits beside the host, where the short host edit leaves room.
    edtPort = new QSpinBox(this);
    edtPort->setObjectName(QStringLiteral("edtPort"));
    edtPort->setRange(1, 65535);
    edtPort->setValue(DefaultFtpPort);
    const QString portHelp = QStringLiteral("The server's port: 21 for nearly every FTP server.");
    edtPort->setToolTip(portHelp);
    SetAccessible(edtPort, QStringLiteral("Port"), portHelp);
    auto* portLabel = new QLabel(QStringLiteral("Port"), this);
    portLabel->setBuddy(edtPort);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(portLabel);
    portRow->addWidget(edtPort);
    grid->addLayout(portRow, 0, 2, Qt::AlignRight);

    cmbTransferMode = new QComboBox(this);
    cmbTransferMode->setObjectName(QStringLiteral("cmbTransferMode"));
    cmbTransferMode->addItems({QStringLiteral("Passive"), QStringLiteral("Active")});
    const QString modeHelp = QStringLiteral("Passive: the client opens each data connection, which works behind "
                                            "routers and firewalls. Active: the server connects back to the client.");
    cmbTransferMode->setToolTip(modeHelp);
    SetAccessible(cmbTransferMode, QStringLiteral("Transfer mode"), modeHelp);
    auto* modeLabel = new QLabel(QStringLiteral("Transfer mode"), this);
    modeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    modeLabel->setBuddy(cmbTransferMode);
    grid->addWidget(modeLabel, modeRow, 0);
    grid->addWidget(cmbTransferMode, modeRow, 1, Qt::AlignLeft);
}

void THostDlg::AddHostError(int row)
{
    auto* grid = static_cast<QGridLayout*>(layout());
    lblHostError = new QLabel(this);
    lblHostError->setObjectName(QStringLiteral("lblHostError"));
    lblHostError->setWordWrap(true);
    lblHostError->setStyleSheet(QStringLiteral("color: #b00020;"));
    lblHostError->hide();
    grid->addWidget(lblHostError, row, 0, 1, 3);
    connect(edtHost, &QLineEdit::textEdited, lblHostError, &QLabel::hide);
    // Typed "host:port" or an ftp:// address spreads into the fields as soon as
    // the host field is left, so the user sees what OK will keep.
    connect(edtHost, &QLineEdit::editingFinished, this, [this] {
        if (isVisible())
            ApplyHostText();
    });
}

void THostDlg::AddEncoding(int row)
{
    auto* grid = static_cast<QGridLayout*>(layout());
    cmbEncoding = new QComboBox(this);
    cmbEncoding->setObjectName(QStringLiteral("cmbEncoding"));
    cmbEncoding->addItem(QStringLiteral("Automatic"), QString());
    cmbEncoding->addItem(Utf8Encoding, Utf8Encoding);
    for (const QString& encoding : LegacyEncodings())
        cmbEncoding->addItem(EncodingCaption(encoding), encoding);
    const QString help = QStringLiteral("How the server's file names are read. Automatic: UTF-8, and a name that is "
                                        "not UTF-8 is shown as ISO-8859-1. UTF-8: bytes that are not UTF-8 show as "
                                        "\uFFFD. A legacy encoding: for an older server that sends names in it. "
                                        "Files are always fetched, renamed and deleted by the server's own bytes.");
    cmbEncoding->setToolTip(help);
    SetAccessible(cmbEncoding, QStringLiteral("Encoding"), help);
    auto* label = new QLabel(QStringLiteral("Encoding"), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(cmbEncoding);
    grid->addWidget(label, row, 0);
    grid->addWidget(cmbEncoding, row, 1, Qt::AlignLeft);
}

void THostDlg::AddTransferOptions(int row)
{
    auto* grid = static_cast<QGridLayout*>(layout());
    const auto add = [&](const char* name, const QString& caption, const QString& help, int at) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(QLatin1String(name));
        box->setToolTip(help);
        SetAccessible(box, caption, help);
        grid->addWidget(box, at, 1, 1, 2, Qt::AlignLeft);
        return box;
    };
    chkTemporaryUploadNames = add("chkTemporaryUploadNames", QStringLiteral("Upload under a temporary name"),
                                  QStringLiteral("An upload is written under a temporary name and replaces the "
                                                 "file on the server only when it is complete, so a broken "
                                                 "upload never destroys the old file. Turn it off for servers "
                                                 "that need the final name from the first byte."),
                                  row);
    chkKeepTimes = add("chkKeepTimes", QStringLiteral("Keep modification times"),
                       QStringLiteral("Downloaded files take the server's modification time, and uploaded files "
                                      "keep the local one where the server can set it."),
                       row + 1);
}

void THostDlg::AddSecurity(int row)
{
    auto* grid = static_cast<QGridLayout*>(layout());
    cmbSecurity = new QComboBox(this);
    cmbSecurity->setObjectName(QStringLiteral("cmbSecurity"));
    const std::pair<TSecurity, QString> choices[] = {
        {TSecurity::TlsIfAvailable, QStringLiteral("TLS if available")},
        {TSecurity::RequireTls, QStringLiteral("Require TLS")},
        {TSecurity::ImplicitTls, QStringLiteral("Implicit TLS (port 990)")},
        {TSecurity::PlainFtp, QStringLiteral("Plain FTP (not encrypted)")},
    };
    for (const auto& [security, caption] : choices)
        cmbSecurity->addItem(caption, static_cast<int>(security));
    const QString help = QStringLiteral("TLS if available: encrypted when the server offers TLS, otherwise plain "
                                        "text, and the window says so. Require TLS: never sends the password "
                                        "unencrypted; the connection ends when the server cannot do TLS. "
                                        "Implicit TLS: for servers that speak TLS from the first byte, usually "
                                        "on port 990. Plain FTP: nothing is encrypted, the password included.");
    cmbSecurity->setToolTip(help);
    SetAccessible(cmbSecurity, QStringLiteral("Security"), help);
    auto* label = new QLabel(QStringLiteral("Security"), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(cmbSecurity);
    grid->addWidget(label, row, 0);
    grid->addWidget(cmbSecurity, row, 1, Qt::AlignLeft);
    connect(cmbSecurity, &QComboBox::currentIndexChanged, this, &THostDlg::ProposePort);
}

// Implicit TLS servers listen on their own port: a port left at the plain
// default follows the choice, both ways. A port the user set stays.
void THostDlg::ProposePort()
{
    const TSecurity chosen = ShownSecurity();
    const bool toImplicit = chosen == TSecurity::ImplicitTls && m_proposedFor != TSecurity::ImplicitTls;
    const bool fromImplicit = chosen != TSecurity::ImplicitTls && m_proposedFor == TSecurity::ImplicitTls;
    m_proposedFor = chosen;
    if (toImplicit && edtPort->value() == DefaultFtpPort)
        edtPort->setValue(DefaultImplicitTlsPort);
    else if (fromImplicit && edtPort->value() == DefaultImplicitTlsPort)
        edtPort->setValue(DefaultFtpPort);
}

TSecurity THostDlg::ShownSecurity() const
{
    return static_cast<TSecurity>(cmbSecurity->currentData().toInt());
}

QLineEdit* THostDlg::AddRow(const char* name, const QString& caption, int width, int row)
{
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* label = new QLabel(caption, this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setFixedWidth(width);
    label->setBuddy(edit);
    SetAccessible(edit, caption);
    grid->addWidget(label, row, 0);
    // The wide edits reach under the buttons; the short ones leave them room.
    grid->addWidget(edit, row, 1, 1, width > 200 ? 2 : 1, Qt::AlignLeft);
    return edit;
}

void THostDlg::SetFields(const QString& host, const QString& description, const QString& user,
                         const QString& password, const QString& localDir, const QString& remoteDir, int port,
                         bool passive, const QString& encoding, TSecurity security)
{
    SetFields(THostEntry{.Hostname = host,
                         .Description = description,
                         .Username = user,
                         .Password = password,
                         .LocalDir = localDir,
                         .RemoteDir = remoteDir,
                         .Port = port,
                         .Passive = passive,
                         .Encoding = encoding,
                         .Security = security});
}

void THostDlg::SetFields(const THostEntry& host)
{
    edtHost->setText(host.Hostname);
    edtDesc->setText(host.Description);
    edtUser->setText(host.Username);
    edtPass->setText(host.Password);
    actShowPassword->setChecked(false);
    edtLocal->setText(host.LocalDir);
    edtRemote->setText(host.RemoteDir);
    // Before the port, which then overrides what the choice proposed.
    cmbSecurity->setCurrentIndex(std::max(0, cmbSecurity->findData(static_cast<int>(host.Security))));
    edtPort->setValue(host.Port);
    cmbTransferMode->setCurrentIndex(host.Passive ? 0 : 1);
    cmbEncoding->setCurrentIndex(std::max(0, cmbEncoding->findData(KnownEncoding(host.Encoding))));
    chkTemporaryUploadNames->setChecked(host.TemporaryUploadNames);
    chkKeepTimes->setChecked(host.KeepModificationTimes);
    lblHostError->hide();
}

void THostDlg::accept()
{
    if (ApplyHostText())
        QDialog::accept();
}

bool THostDlg::ApplyHostText()
{
    const TFtpAddress address = ParseFtpAddress(edtHost->text());
    if (!address.Valid()) {
        ShowHostError(address.Error);
        return false;
    }
    lblHostError->hide();
    edtHost->setText(address.Host);
    // Before the port: the choice proposes port 990, which a given port overrides.
    if (address.ImplicitTls)
        cmbSecurity->setCurrentIndex(cmbSecurity->findData(static_cast<int>(TSecurity::ImplicitTls)));
    if (address.Port)
        edtPort->setValue(*address.Port);
    if (address.User)
        edtUser->setText(*address.User);
    if (address.Password)
        edtPass->setText(*address.Password);
    if (address.Folder)
        edtRemote->setText(*address.Folder);
    return true;
}

void THostDlg::ShowHostError(const QString& error)
{
    lblHostError->setText(error);
    lblHostError->setAccessibleName(error);
    lblHostError->show();
    edtHost->setFocus();
    edtHost->selectAll();
    QAccessibleEvent alert(lblHostError, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void THostDlg::ShowPassword(bool shown)
{
    edtPass->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    actShowPassword->setText(shown ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
    actShowPassword->setIcon(EyeIcon(shown));
}

THostEntry THostDlg::Fields() const
{
    return {edtHost->text(), edtDesc->text(), edtUser->text(),  edtPass->text(),
            edtLocal->text(), edtRemote->text(), edtPort->value(), cmbTransferMode->currentIndex() == 0,
            cmbEncoding->currentData().toString(), ShownSecurity(), chkTemporaryUploadNames->isChecked(),
            chkKeepTimes->isChecked()};
}
