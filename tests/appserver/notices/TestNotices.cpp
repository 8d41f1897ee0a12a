// The notice process behind "Procesar": input checks, the two lists, the
// configuration and merge, delivery to the outbox folder and to a real mail
// server (aiosmtpd), the ledger across reruns, concurrent runs and a killed
// daemon, in-process and through the daemon, on SQLite and PostgreSQL.

#include "NoticeTestSupport.h"

#include "appserver/StatementRegistry.h"
#include "appserver/VIrAraduServer.h"
#include "appserver/notices/Merge.h"
#include "appserver/notices/Message.h"
#include "appserver/notices/ReportLetter.h"
#include "suite/RemoteAppServer.h"
#include "tests/appserver/AppServerFixture.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/WorkingDays.h"
#include "tests/common/PdfTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <set>
#include <thread>

using namespace Qt::StringLiterals;
using namespace testing_notices;
using testing_appserver::Backend;
using testing_appserver::programLogin;
using variant::Variant;

namespace {

// ---------------------------------------------------------------- merge ---

TEST(NoticeMerge, FieldsAreReplacedAndOtherBracketsKept)
{
    // The values are keyed by bare field name. In this pattern the two known names are replaced,
    // while lower-case [nota], the empty [], [A B] with its space and the unclosed [NOM_EMPL at
    // the end come through untouched. Letter texts may therefore hold ordinary brackets, as long
    // as they do not look like a field name.
    const notices::MergeValues values{{u"NOM_EMPL"_s, u"Ana"_s}, {u"FEC_VENC"_s, u"31/01/2027"_s}};
    EXPECT_EQ(notices::merge(u"[NOM_EMPL]: vence el [FEC_VENC] [nota] [] [A B] [NOM_EMPL"_s, values),
              u"Ana: vence el 31/01/2027 [nota] [] [A B] [NOM_EMPL"_s);
}

TEST(NoticeMerge, AnUnknownFieldIsAnErrorNeverABlank)
{
    // NOM_CRG has the shape of a field but no value here, which is what separates it from [nota]
    // in the test above: a bracket that looks like a field must resolve or the whole merge stops.
    // A blank would otherwise go out in a letter unnoticed.
    const notices::MergeValues values{{u"NOM_EMPL"_s, u"Ana"_s}};
    try {
        notices::merge(u"Hola [NOM_EMPL], su cargo es [NOM_CRG]"_s, values);
        // Reached when merge returns instead of raising; without it the test would pass on a merge
        // that quietly dropped the field.
        FAIL() << "nothing raised";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message(), u"Campo de combinación desconocido: [NOM_CRG]"_s);
    }
}

// In HTML a value lands as text, whatever markup it carries: escaped for
// the text, a quoted attribute, or the inside of a tag; plain text keeps it
// as it is.
TEST(NoticeMerge, ValuesAreEscapedForWhereTheyLandInHtml)
{
    // Between them the two values hold the characters that matter in markup: angle brackets, both
    // kinds of quote, an ampersand, spaces, an equals sign and a slash. The accented í shows that
    // letters outside ASCII are left alone.
    const notices::MergeValues values{{u"NOM_EMPL"_s, u"<img src=/x.png>"_s},
                                      {u"APE_EMPL"_s, u"\"Ruiz\" & 'Cía' x=y"_s}};
    struct Case
    {
        QString pattern;
        QString html;
    };
    // Text and quoted attributes get the named escapes and keep spaces, = and /. An unquoted
    // attribute would end at the first space, so there, and inside a comment, spaces and
    // punctuation become numeric codes: "x=y" turns into x&#61;y. The comment case also checks
    // that the position is tracked, since the same field right after --> is escaped as text again.
    // In the last case "< b" opens no tag, because a space follows the bracket.
    const std::vector<Case> cases = {
        {u"<p>Señor(a) [NOM_EMPL]</p>"_s, u"<p>Señor(a) &lt;img src=/x.png&gt;</p>"_s},
        {u"<p title=\"[APE_EMPL]\">"_s, u"<p title=\"&quot;Ruiz&quot; &amp; &#39;Cía&#39; x=y\">"_s},
        {u"<p title='[APE_EMPL]'>"_s, u"<p title='&quot;Ruiz&quot; &amp; &#39;Cía&#39; x=y'>"_s},
        {u"<p class=[APE_EMPL]>"_s, u"<p class=&#34;Ruiz&#34;&#32;&#38;&#32;&#39;Cía&#39;&#32;x&#61;y>"_s},
        {u"<!-- [NOM_EMPL] -->[NOM_EMPL]"_s,
         u"<!-- &#60;img&#32;src&#61;&#47;x&#46;png&#62; -->&lt;img src=/x.png&gt;"_s},
        {u"a < b [NOM_EMPL]"_s, u"a < b &lt;img src=/x.png&gt;"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        EXPECT_EQ(notices::merge(c.pattern, values, notices::MergeMarkup::Html), c.html);
        // The same pattern merged without the Html argument must equal a bare replacement.
        // Chaining two replace calls is a fair model of it because neither value contains the
        // other field's bracketed name, so nothing is replaced twice.
        EXPECT_EQ(notices::merge(c.pattern, values),
                  QString(c.pattern)
                      .replace(u"[NOM_EMPL]"_s, values.at(u"NOM_EMPL"_s))
                      .replace(u"[APE_EMPL]"_s, values.at(u"APE_EMPL"_s)));
    }
}

// -------------------------------------------------------------- message ---

TEST(NoticeMessage, HeadersCannotBeInjectedAndTextSurvivesTheTrip)
{
    // The address check takes a bare mailbox and nothing around it. A line break would start a new
    // header, a display name belongs in toName, and a missing @, an inner space and an empty
    // string are refused as well.
    EXPECT_TRUE(notices::isPlainAddress(u"ana.perez@andina.com.co"_s));
    for (const QString &bad :
         {u"ana@x.co\r\nBcc: otro@y.co"_s, u"Ana <ana@x.co>"_s, u"ana"_s, u"a b@x.co"_s, QString()})
        EXPECT_FALSE(notices::isPlainAddress(bad)) << bad.toStdString();

    const QTemporaryDir folder;
    // The message mixes what a mail format has to encode: accents in the name, subject and body, a
    // line break inside the subject, and a 5000-byte attachment, far longer than one line of a
    // mail. Rendering and then parsing it must give back the same content.
    notices::OutgoingMessage m;
    m.from = u"avisos@andina.com.co"_s;
    m.to = u"ana@andina.com.co"_s;
    m.toName = u"Ana María Núñez"_s;
    m.subject = u"Aviso de vencimiento\r\nBcc: intruso@x.co — contrato Ñ-12"_s;
    m.body = u"Línea uno\nLínea dos con ñandú"_s;
    m.messageId = notices::newMessageId(m.from);
    m.attachments.push_back({u"Carta.pdf"_s, "application/pdf", QByteArray(5000, 'x')});
    const QString file = folder.filePath(u"m.eml"_s);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(notices::renderMessage(m));
    // Closed before parsing, because buffered bytes may not be in the file until then and the
    // parser opens it by its path.
    out.close();

    const Mail mail = parseMail(file, false, folder.path());
    EXPECT_EQ(mail.toAddress, m.to);
    // CR and LF each turn into one space, which is why two spaces stand before "Bcc:". The
    // injected header stays as words in the subject and never becomes a recipient.
    EXPECT_EQ(mail.subject, u"Aviso de vencimiento  Bcc: intruso@x.co — contrato Ñ-12"_s);
    EXPECT_EQ(mail.messageId, u"<"_s + m.messageId + u">"_s);
    // Mail lines end in CRLF, so the line ends are brought back to LF and the outer white space is
    // trimmed before the comparison with the two lines that were set.
    EXPECT_EQ(QString(mail.body).replace(u"\r\n"_s, u"\n"_s).trimmed(), u"Línea uno\nLínea dos con ñandú"_s);
    // Fatal on purpose: the lines below index the first attachment.
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].type, u"application/pdf"_s);
    QFile part(mail.attachments[0].path);
    ASSERT_TRUE(part.open(QIODevice::ReadOnly));
    EXPECT_EQ(part.readAll(), QByteArray(5000, 'x'));
}

// ------------------------------------------------------ the server runs ---

MailServer::Options refusing(const QString &refuse, const QString &drop)
{
    // The two strings pick recipients for the mail server to treat badly. The SMTP test passes
    // "rechazo" and "corte", the local parts of the addresses it gives two employees: the first
    // gets an error answer, the second has its message taken and the connection dropped without
    // one.
    MailServer::Options options;
    options.refuse = refuse;
    options.drop = drop;
    return options;
}

// Gives a mail server that takes this many seconds over its work. Tests that kill, stop or abandon
// a run use 0.15 or 0.25 so that the run is still sending when they step in.
MailServer::Options slowly(double seconds)
{
    MailServer::Options options;
    options.delay = seconds;
    return options;
}

// Gives a mail server that offers TLS with the certificate and key and expects this user and
// password. The client side has to be set to match through config.mail, as the StartTLS test does.
MailServer::Options secured(const QString &certificate, const QString &key, const QString &user,
                            const QString &password)
{
    MailServer::Options options;
    options.tlsCertificate = certificate;
    options.tlsKey = key;
    options.user = user;
    options.password = password;
    return options;
}

// Shared ground for the runs. A test usually adjusts the configuration rows, runs procesar
// in-process or through the daemon, and then compares four views of the same run: the answer's
// counts and text, the ledger NM_AVISO, the progress rows in GN_RGPRO and the messages that
// arrived. The expected employees come from providerList, which works them out apart from the run.
class NoticeRunTest : public testing_appserver::CheckedDatabaseTest
{
protected:
    NoticeRunTest()
        : CheckedDatabaseTest(u"DBNoticeCheck"_s)
    {
    }

    // The letters' pictures are the test's files; the server renders the
    // letters with the report engine, its own renderer.
    appserver::ServerConfig outboxConfig() override
    {
        // Takes the base outbox configuration and changes the picture folder alone. Files made by
        // writePicture, writeSignature and writeFooter then lie inside the folder that letters may
        // read from; a test that wants a narrower one overrides the field again.
        appserver::ServerConfig config = CheckedDatabaseTest::outboxConfig();
        config.letters.pictureFolder = folder().path();
        return config;
    }

    // Lists hidden files too, so a temporary file left behind by the delivery would show up in the
    // counts. The names are sorted and returned as full paths, ready for parseAll.
    QStringList outboxFiles() const
    {
        QStringList list;
        for (const QString &name : QDir(outbox()).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            list.append(QDir(outbox()).filePath(name));
        return list;
    }

    // Counts ledger rows; the condition is pasted as it stands after WHERE, and the default
    // matches every row. The tests rely on these states in EST_AVIS: 'A' accepted, 'H' handed over
    // with no known outcome, 'R' refused by the mail server, 'F' failed before anything was handed
    // over.
    int ledger(const QString &condition = u"1 = 1"_s)
    {
        return scalar(check(), u"SELECT COUNT(*) FROM NM_AVISO WHERE "_s + condition);
    }

    // The employees of the expiry list of company 1 as the provider gives them.
    std::set<double> providerList(const Variant &dataIn)
    {
        // Runs the provider's own statement with parameters built here, so the result can be held
        // against what the run recorded. Element 2 of the input chooses the expiry list, with
        // elements 3 and 4 as its date range; otherwise the probation list is read, with a hire
        // date computed from the working calendar. An employee with several rows counts once,
        // because the codes go into a set.
        std::set<double> codes;
        const bool expiry = dataIn.at(2).toBoolean();
        const QString provider = expiry ? u"DtsPNmEmple2"_s : u"DtsPNmEmple"_s;
        const appserver::KnownStatement &known = appserver::providerStatements(provider)->front();
        data::TParams params;
        params.CreateParam(data::ftSmallint, u"cod_empr"_s, data::ptInput).setAsSmallInt(1);
        if (expiry) {
            params.CreateParam(data::ftDateTime, u"FechaIni"_s, data::ptInput).setAsDateTime(dataIn.at(3).toDate());
            params.CreateParam(data::ftDateTime, u"FechaFin"_s, data::ptInput).setAsDateTime(dataIn.at(4).toDate());
            params.CreateParam(data::ftSmallint, u"CODTNOM"_s, data::ptInput).setAsSmallInt(1);
        } else {
            // The module's rule: NUM_DIAS working days on the calendar.
            const int days = scalar(check(), u"SELECT NUM_DIAS FROM NM_CVCON WHERE COD_EMPR = 1 AND TIP_PERI = 'A'"_s);
            // ProbationHireDate asks the callback whether a given day is a working day. The
            // callback looks the day up in company 1's calendar and says yes only for IND_LABO =
            // 'S'; a day with no calendar row counts as not worked, just like a holiday.
            const rtl::TDateTime hired = rtl::ProbationHireDate(days, rtl::Date(), [&](rtl::TDateTime day) {
                data::TParams q;
                q.CreateParam(data::ftDateTime, u"D"_s, data::ptInput).setAsDateTime(day);
                const auto found = check().selectRows(
                    u"SELECT IND_LABO FROM GN_CALEN WHERE COD_EMPR = 1 AND FEC_CALE = :D"_s, q, QString());
                return !found.rows.empty() && found.rows.front().front().toString() == u"S"_s;
            });
            params.CreateParam(data::ftDateTime, u"FechaIni"_s, data::ptInput).setAsDateTime(hired);
        }
        // The first column of the statement is taken as the employee code. ledgerEmployees reads
        // its codes as doubles in the same way, so the two sets can be compared directly with ==.
        for (const auto &row : check().selectRows(known.text, params, QString()).rows)
            codes.insert(row.front().toDouble());
        return codes;
    }

    // The employees who have at least one ledger row, in any state. Several recipients for one
    // employee collapse into one code, which makes the set comparable with providerList even
    // though there are more notices than employees.
    std::set<double> ledgerEmployees()
    {
        std::set<double> codes;
        for (const auto &row : check().selectRows(u"SELECT DISTINCT COD_EMPL FROM NM_AVISO"_s, {}, QString()).rows)
            codes.insert(row.front().toDouble());
        return codes;
    }

    // A range around today, so the demo contracts are picked relative to the day the test runs. On
    // 10 March it covers 5 March to 9 May.
    static Variant defaultExpiry() { return expiryInput(rtl::Date() - 5, rtl::Date() + 60); }

    // A logo in the test's folder: a rounded tile of `colour` with a
    // white disc and a mountain, as the demo's.
    QString writePicture(const QString &name, const QColor &colour)
    {
        // The disc is centred at (160, 100) with radius 70, so it starts at x = 90 and leaves the
        // left side of the tile in plain colour. expectDemoLetter samples the logo near its top
        // left corner and expects to find that colour there.
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The painter has a block of its own so that it is destroyed, and painting ended,
            // before the image is saved. The two picture helpers below do the same.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawRoundedRect(QRectF(0, 0, 320, 200), 24, 24);
            painter.setBrush(Qt::white);
            painter.drawEllipse(QPointF(160, 100), 70, 70);
            painter.setBrush(QColor(0xf9, 0xa8, 0x25));
            painter.drawPolygon(QPolygonF({QPointF(100, 130), QPointF(140, 62), QPointF(180, 130)}));
        }
        // The name may carry a subfolder, as in "fuera/secreto.png". Saving does not create
        // folders, so the caller has to make them first. The suffix decides the picture format.
        const QString file = folder().filePath(name);
        EXPECT_TRUE(image.save(file));
        return file;
    }

    // A signature in blue ink on a transparent ground.
    QString writeSignature(const QString &name)
    {
        // ARGB32 carries the transparency that lets the paper show through around the ink. A new
        // QImage starts with undefined pixels, hence the fill before drawing.
        QImage image(600, 220, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // One wavy stroke and, after moveTo, a separate flourish beneath it. The pen colour
            // has red 13, green 42 and blue 140, which meets the test for ink in expectDemoLetter
            // (red below 80, green below 100, blue above 100); a different colour here means
            // changing those bounds too.
            QPainterPath ink(QPointF(30, 150));
            ink.cubicTo(80, 20, 120, 210, 170, 110);
            ink.cubicTo(210, 40, 240, 190, 290, 120);
            ink.cubicTo(330, 70, 360, 160, 420, 100);
            ink.cubicTo(470, 60, 520, 140, 570, 90);
            ink.moveTo(60, 180);
            ink.cubicTo(200, 160, 380, 175, 540, 150);
            painter.strokePath(ink, QPen(QColor(0x0d, 0x2a, 0x8c), 7, Qt::SolidLine, Qt::RoundCap));
        }
        const QString file = folder().filePath(name);
        EXPECT_TRUE(image.save(file));
        return file;
    }

    // A footer strip in the company's colours.
    QString writeFooter(const QString &name)
    {
        // Of the 60 rows, 20 to 47 are green and 48 to 55 yellow, on white. The green is the one
        // expectDemoLetter looks for near the foot of the page, the same as the logo's in the
        // tests that check it.
        QImage image(1600, 60, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.fillRect(QRect(0, 20, 1600, 28), QColor(0x1b, 0x5e, 0x20));
            painter.fillRect(QRect(0, 48, 1600, 8), QColor(0xf9, 0xa8, 0x25));
        }
        const QString file = folder().filePath(name);
        EXPECT_TRUE(image.save(file));
        return file;
    }

    // The letter of company 1's expiry configuration for one employee, as
    // printed: one page of Letter paper, its lines in the order of a
    // letter, the values merged.
    void expectDemoLetter(const QString &pdf, const QString &fullName, const QString &contract, const QString &expires,
                          bool withSignatureAndFooter = false)
    {
        // Reads the PDF twice over: as text lines, to check wording and order, and as a picture,
        // to check that the images were really drawn. An ASSERT in here leaves this helper only,
        // so the calling test goes on with its next message.
        SCOPED_TRACE(pdf.toStdString());
        EXPECT_EQ(testing_pdf::pageCount(pdf), 1);
        // Letter is 8.5 by 11 inches, and at 72 points to the inch that is 612 by 792.
        EXPECT_EQ(testing_pdf::pageSizePoints(pdf), QSizeF(612, 792)) << "Letter paper";
        const QStringList pages = testing_pdf::pageTexts(pdf);
        ASSERT_EQ(pages.size(), 1);
        const QStringList lines = testing_pdf::lines(pages[0]);
        ASSERT_GE(lines.size(), 10) << pages[0].toStdString();
        const QString company = u"COMERCIALIZADORA ANDINA S.A.S."_s;
        EXPECT_EQ(lines[0], company);
        EXPECT_EQ(lines[1], u"NIT 900.412.387-5"_s);
        EXPECT_EQ(lines[2], rtl::DateToStr(rtl::Date()));
        EXPECT_EQ(lines[3], u"Señor(a)"_s);
        EXPECT_EQ(lines[4], fullName);
        // The block with the recipient's details can vary in length, so the subject line is
        // searched for and its neighbours are checked relative to it. indexOf gives -1 when the
        // line is absent, and the next check stops on that as well as on a subject that comes too
        // early.
        const qsizetype subject = lines.indexOf(u"Asunto: Aviso de vencimiento del contrato "_s + contract);
        ASSERT_GT(subject, 5) << pages[0].toStdString();
        EXPECT_EQ(lines[subject - 1], company) << "the recipient's lines end with the company";
        EXPECT_EQ(lines[subject + 1], u"Señor(a) "_s + fullName + u':');
        // The layout wraps the text wherever the line is full. Joining the lines with spaces lets
        // a phrase match even when it was broken across two of them.
        const QString body = lines.mid(subject + 1).join(u' ');
        EXPECT_TRUE(body.contains(u"contrato a término fijo "_s + contract)) << body.toStdString();
        EXPECT_TRUE(body.contains(u"vence el "_s + expires)) << body.toStdString();
        EXPECT_FALSE(body.contains(u'[')) << body.toStdString();
        EXPECT_TRUE(body.contains(u"Gestión Humana "_s + company + u" NIT 900.412.387-5"_s)) << body.toStdString();
        EXPECT_EQ(lines.constLast(), u"Página 1 de 1"_s);
        // The logo of the row, at the top left inside the margins (20 mm).
        const QImage page = testing_pdf::pageImage(pdf, 1, 100);
        // The page is rendered at 100 dots per inch, so millimetres become pixels by * 100 / 25.4.
        // The point 25 mm from the left and top, pixel (98, 98), lies 5 mm inside the 20 mm
        // margins and so on the logo.
        const QColor logo = page.pixelColor(qRound(25 * 100 / 25.4), qRound(25 * 100 / 25.4));
        // Compares red and green with the tile's 0x1b and 0x5e and allows a total difference of 6,
        // since scaling and compression may shift a colour slightly. White paper is far outside
        // that.
        EXPECT_LE(std::abs(logo.green() - 0x5e) + std::abs(logo.red() - 0x1b), 6) << logo.name().toStdString();
        if (withSignatureAndFooter) {
            // The footer strip at the bottom inside the margin; the ink of
            // the signature below the text.
            const QColor strip = page.pixelColor(qRound(108 * 100 / 25.4), qRound(250 * 100 / 25.4));
            // The sample at 108 mm across and 250 mm down is close to the middle of the width and
            // about 9 mm above the bottom margin, which on 279.4 mm paper ends at 259.4 mm. The
            // same tolerance of 6 applies as for the logo.
            EXPECT_LE(std::abs(strip.green() - 0x5e) + std::abs(strip.red() - 0x1b), 6) << strip.name().toStdString();
            int ink = 0;
            // Looks through the left half of the page from the middle down to 80 percent of its
            // height, rows 550 to 879 on an 1100-pixel page, and counts bluish pixels. More than
            // 200 of them means that a signature was drawn there; its exact shape and place are
            // left open.
            for (int y = page.height() / 2; y < page.height() * 8 / 10; ++y) {
                for (int x = 0; x < page.width() / 2; ++x) {
                    const QColor c = page.pixelColor(x, y);
                    ink += c.blue() > 100 && c.red() < 80 && c.green() < 100 ? 1 : 0;
                }
            }
            EXPECT_GT(ink, 200);
        }
    }
};

// Checks that a wrong input is turned down before any work: the answer has a result other than
// zero and a reason, and neither the ledger, the progress register nor the outbox shows a trace.
TEST_P(NoticeRunTest, BadInputAnswersWithAReasonAndTouchesNothing)
{
    const auto server = loggedInServer(outboxConfig());
    const Variant good = defaultExpiry();
    // Changes one element of an input that is otherwise valid, so the refusal can be put down to
    // that element. Positions count from zero, as they do in the messages: with(3, ...) is
    // answered with "el elemento 3".
    const auto with = [&good](int index, const Variant &value) {
        Variant changed = good;
        changed[index] = value;
        return changed;
    };
    struct Case
    {
        const char *name;
        Variant dataIn;
        QString expected;
    };
    // Types are checked strictly: 4711.0 is refused as a session number although its value is
    // whole. Elements 1 and 2 choose the probation and the expiry list. The good input has element
    // 2 set, so setting 1 asks for both lists and clearing 2 asks for neither. The statement in
    // element 0 must be the expiry list's own, and the probation list takes none.
    const std::vector<Case> cases = {
        {"not an array", Variant(u"x"_s), u"se esperaba un arreglo de ocho elementos"_s},
        {"seven elements",
         variant::VarArrayOf({Variant(u""_s), Variant(true), Variant(false), Variant(), Variant(), Variant(1),
                              Variant(std::uint8_t(1))}),
         u"se esperaba un arreglo de ocho elementos"_s},
        {"date as text", with(3, Variant(u"01/01/2027"_s)), u"el elemento 3 debe ser de tipo fecha"_s},
        {"session as double", with(5, Variant(4711.0)), u"el elemento 5 debe ser de tipo entero"_s},
        {"both lists", with(1, Variant(true)), u"exactamente una lista"_s},
        {"no list", with(2, Variant(false)), u"exactamente una lista"_s},
        {"another statement", with(0, Variant::fromOleStr(u"select * from gn_usuar"_s)),
         u"no es la de la lista de vencimiento"_s},
        {"probation with a statement",
         [] {
             Variant p = probationInput();
             p[0] = Variant::fromOleStr(u"select 1"_s);
             return p;
         }(),
         u"no lleva sentencia"_s},
        {"range backwards", expiryInput(rtl::Date() + 10, rtl::Date()), u"Rango de Fechas Invalida"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = procesar(*server, c.dataIn);
        EXPECT_NE(answer.result, 0);
        EXPECT_TRUE(answer.text.startsWith(u"Datos de entrada inválidos para Procesar: "_s))
            << answer.text.toStdString();
        EXPECT_TRUE(answer.text.contains(c.expected)) << answer.text.toStdString();
    }
    EXPECT_EQ(ledger(), 0);
    EXPECT_EQ(scalar(check(), u"SELECT COUNT(*) FROM GN_RGPRO"_s), 0);
    EXPECT_TRUE(outboxFiles().isEmpty());
}

// The main path from end to end: configuration with pictures, a run into the outbox folder, every
// message opened and its letter read, the progress row, and a second run that must find nothing
// left to do.
TEST_P(NoticeRunTest, ExpiryRunPutsOneMessagePerRecipientWithItsLetterAndARerunSendsNothing)
{
    const QString logo = writePicture(u"logo.png"_s, QColor(0x1b, 0x5e, 0x20));
    // TIP_PERI = 'T' selects the expiry configuration, while the probation one is 'A'. Each
    // picture needs its switch set to 'S' as well as its path. The logo has to keep the green of
    // 0x1b5e20, because expectDemoLetter samples for it.
    check().ExecSQL(u"UPDATE NM_CVCON SET IMG_LOGO = 'S', RUT_LOGO = '"_s + logo + u"', IMG_FIR1 = 'S', RUT_FIR1 = '"_s
                    + writeSignature(u"firma.png"_s) + u"', IMA_PIEP = 'S', RUT_PIEP = '"_s + writeFooter(u"pie.png"_s)
                    + u"' WHERE TIP_PERI = 'T'"_s);
    const auto server = loggedInServer(outboxConfig());
    const Variant dataIn = defaultExpiry();
    const std::set<double> list = providerList(dataIn);
    // An empty list would let the comparisons below agree on nothing at all.
    ASSERT_FALSE(list.empty());

    const Answer first = procesar(*server, dataIn);
    // Some demo employees have no boss with a contract: those lines say so.
    for (const QString &line : first.text.split(u"\r\n"_s, Qt::SkipEmptyParts))
        EXPECT_TRUE(line.contains(u"no tiene"_s)) << line.toStdString();
    // The answer carries eight totals. The tests read [0] notices accepted in this run, [1]
    // already sent by an earlier run, [3] handed over without confirmation, [6] employees done and
    // [7] whether the run was stopped. Fatal, since the next lines index them.
    ASSERT_EQ(first.counts.size(), 8u);
    // More messages than employees, because a notice also goes to further recipients besides the
    // employee.
    EXPECT_GT(first.counts[0], static_cast<int>(list.size()));
    EXPECT_EQ(first.counts[1], 0);
    EXPECT_EQ(first.counts[3], 0);
    // Every employee done, nothing stopped.
    EXPECT_EQ(first.counts[6], static_cast<int>(list.size()));
    EXPECT_EQ(first.counts[7], 0);
    EXPECT_EQ(ledgerEmployees(), list);

    const QStringList files = outboxFiles();
    ASSERT_EQ(files.size(), first.counts[0]) << "one message per accepted notice, no temporary file left";
    EXPECT_EQ(ledger(u"EST_AVIS = 'A'"_s), first.counts[0]);

    // Every message is merged and carries the letter; the employee's own
    // message names the contract and its expiry date.
    const QString parts = folder().filePath(u"partes"_s);
    QDir().mkpath(parts);
    // The second argument is true where the tests parse files of the mail server, the ones whose
    // envelope they read, and false for outbox and preview files. The last one is the folder that
    // receives the attachments, so it has to exist before the call.
    const std::vector<Mail> mails = parseAll(files, false, parts);
    QSet<QString> ids;
    int ownNotices = 0;
    for (const Mail &mail : mails) {
        SCOPED_TRACE(mail.toAddress.toStdString());
        EXPECT_FALSE(mail.subject.contains(u'[')) << mail.subject.toStdString();
        EXPECT_FALSE(mail.body.contains(u"[NOM_"_s));
        ids.insert(mail.messageId);
        ASSERT_EQ(mail.attachments.size(), 1u);
        EXPECT_EQ(mail.attachments[0].type, u"application/pdf"_s);
        if (mail.subject.startsWith(u"Aviso de vencimiento del contrato "_s)) {
            ++ownNotices;
            // "Aviso de vencimiento del contrato " is 34 characters long with its final space, so
            // what follows is the contract number. It is used to look up the name and expiry date
            // in the database, apart from what the run merged.
            const QString contract = mail.subject.mid(34);
            const auto row = check().selectRows(
                u"SELECT B.NOM_EMPL, C.FEC_VENC, B.APE_EMPL FROM NM_CONTR C, BI_EMPLE B WHERE B.COD_EMPR = C.COD_EMPR AND "
                u"B.COD_EMPL = C.COD_EMPL AND C.COD_EMPR = 1 AND RTRIM(C.NRO_CONT) = '"_s
                    + contract + u"'"_s,
                {}, QString());
            // The number must lead to exactly one contract of company 1; with none, or with
            // several, the name and date expected in the letter would be meaningless.
            ASSERT_EQ(row.rows.size(), 1u) << contract.toStdString();
            const QString name = row.rows.front()[0].toString().trimmed();
            const QString expires = rtl::DateToStr(row.rows.front()[1].toDate());
            EXPECT_TRUE(mail.body.contains(name)) << mail.body.toStdString();
            EXPECT_TRUE(mail.body.contains(u"vence el "_s + expires)) << mail.body.toStdString();
            const QString fullName = name + u' ' + row.rows.front()[2].toString().trimmed();
            expectDemoLetter(mail.attachments[0].path, fullName, contract, expires, true);
            // ZELMAR_SCREENSHOT_DIR: the first letter's page as printed.
            const QString shots = qEnvironmentVariable("ZELMAR_SCREENSHOT_DIR");
            if (ownNotices == 1 && !shots.isEmpty())
                testing_pdf::pageImage(mail.attachments[0].path, 1, 100).save(shots + u"/notice-letter.png"_s);
        }
    }
    EXPECT_EQ(ids.size(), static_cast<qsizetype>(mails.size())) << "message ids are unique";
    // Leaves room for one listed employee who gets no message of their own: with 12 on the list,
    // 11 are enough.
    EXPECT_GE(ownNotices, static_cast<int>(list.size()) - 1);

    // Progress: the last item of the run, with its total.
    const auto progress = check().selectRows(
        u"SELECT NRO_REGI, NUM_RGPR, COD_USUA, COD_PROG FROM GN_RGPRO WHERE RMT_IPRO = 4711 AND COD_EMPR = 1"_s, {},
        QString());
    // The register is read by the session number in RMT_IPRO. A single row at the end, with
    // NRO_REGI equal to NUM_RGPR, shows that the run updates its row as it goes and finished at
    // the last employee.
    ASSERT_EQ(progress.rows.size(), 1u);
    EXPECT_EQ(progress.rows.front()[0].toInteger(), static_cast<int>(list.size()));
    EXPECT_EQ(progress.rows.front()[1].toInteger(), static_cast<int>(list.size()));

    // The rerun sends nothing and says so.
    const Answer second = procesar(*server, dataIn);
    // What the first run got accepted moves from count [0] to count [1]. If 30 went out before,
    // the rerun reports 0 sent and 30 already sent, and the folder still holds 30 files.
    EXPECT_EQ(second.counts[0], 0);
    EXPECT_EQ(second.counts[1], first.counts[0]);
    EXPECT_TRUE(second.text.contains(QString::number(first.counts[0])
                                     + u" avisos ya habían sido enviados en una ejecución anterior"_s))
        << second.text.toStdString();
    EXPECT_EQ(outboxFiles().size(), files.size());
}

// Runs the same date range three times, simulated, real and simulated again, and checks that the
// first predicts the second and that the third finds nothing to send. A live mail server stands
// ready throughout, so a message sent by mistake would be seen.
TEST_P(NoticeRunTest, ASimulatedRunShowsEveryNoticeAndSendsAndRecordsNothing)
{
    const QString received = folder().filePath(u"recibidos"_s);
    MailServer mail(received, {});
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    appserver::ServerConfig config = smtpConfig(mail.port());
    const QString previews = folder().filePath(u"Vista previa"_s);
    config.mail.previewFolder = previews;
    const auto server = loggedInServer(config);
    // Both runs take their dates from these two variables, so they ask for the same list and their
    // counts can be compared.
    const rtl::TDateTime from = rtl::Date() - 5, to = rtl::Date() + 60;
    const Variant simulated = expiryInput(from, to, 4711, true);
    // Picks the announcement lines out of the answer. The text also holds a summary and may hold
    // remarks about missing addresses, which must not be counted as notices.
    const auto simulatedLines = [](const Answer &a) {
        QStringList lines;
        for (const QString &line : a.text.split(u"\r\n"_s, Qt::SkipEmptyParts)) {
            if (line.startsWith(u"Se enviaría: "_s))
                lines.append(line);
        }
        return lines;
    };

    const Answer preview = procesar(*server, simulated);

    ASSERT_EQ(preview.counts.size(), 8u);
    const int would = preview.counts[0];
    EXPECT_GT(would, 0);
    EXPECT_TRUE(mail.files().isEmpty()) << "the mail server got nothing";
    EXPECT_TRUE(outboxFiles().isEmpty());
    EXPECT_EQ(ledger(), 0) << "the ledger is untouched";
    // One line per notice: employee, recipient and subject, with its letter.
    const QStringList lines = simulatedLines(preview);
    EXPECT_EQ(lines.size(), would) << preview.text.toStdString();
    for (const QString &line : lines) {
        // Fixes the form of the line: employee number and name, then a recipient that looks like
        // an address, then the subject. The ending "(con carta)" is checked apart from it.
        EXPECT_TRUE(line.contains(QRegularExpression(u"^Se enviaría: Empleado \\d+ .+, destinatario \\S+@\\S+: "_s)))
            << line.toStdString();
        EXPECT_TRUE(line.endsWith(u" (con carta)"_s)) << line.toStdString();
    }
    EXPECT_TRUE(preview.text.contains(u"Simulación: "_s + QString::number(would) + u" avisos armados"_s));
    // The preview list: one message per notice, merged, with its letter, in
    // a folder of the run under the preview folder.
    const QStringList runs = QDir(previews).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // One simulated run makes one folder of its own below the preview folder. Its path is also
    // given in the answer, so that the user can find the messages.
    ASSERT_EQ(runs.size(), 1);
    const QDir run(QDir(previews).filePath(runs.front()));
    EXPECT_TRUE(preview.text.contains(u"Vista previa de los mensajes: "_s + run.path())) << preview.text.toStdString();
    QStringList files;
    for (const QString &name : run.entryList({u"*.eml"_s}, QDir::Files))
        files.append(run.filePath(name));
    ASSERT_EQ(files.size(), would);
    const QString parts = folder().filePath(u"partes"_s);
    QDir().mkpath(parts);
    for (const Mail &m : parseAll(files, false, parts)) {
        EXPECT_FALSE(m.subject.contains(u'[')) << m.subject.toStdString();
        ASSERT_EQ(m.attachments.size(), 1u);
        EXPECT_FALSE(pdfText(m.attachments[0].path).isEmpty());
        // Ties the files to the text: for each preview message there must be a line with the same
        // recipient and subject. Together with the equal counts above, this links what was
        // announced to what was built.
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&m](const QString &line) {
            return line.contains(u"destinatario "_s + m.toAddress + u": "_s + m.subject);
        })) << m.toAddress.toStdString();
    }
    // The progress register shows the run like any other.
    const auto progress = check().selectRows(u"SELECT DES_RGPR FROM GN_RGPRO WHERE RMT_IPRO = 4711 AND COD_EMPR = 1"_s,
                                             {}, QString());
    ASSERT_EQ(progress.rows.size(), 1u);
    EXPECT_TRUE(progress.rows.front()[0].toString().startsWith(u"Avisos simulados: "_s + QString::number(would)));

    // The real run sends exactly what the simulation showed.
    const Answer real = procesar(*server, expiryInput(from, to));
    // The number announced beforehand is the number accepted and the number the mail server
    // received, and a real run prints no "Se enviaría" lines.
    EXPECT_EQ(real.counts[0], would);
    EXPECT_EQ(static_cast<int>(mail.files().size()), would);
    EXPECT_TRUE(simulatedLines(real).isEmpty());

    // Simulated again: nothing would go, and still nothing is written.
    const int recorded = ledger(), accepted = ledger(u"EST_AVIS = 'A'"_s);
    const Answer after = procesar(*server, simulated);
    // The ledger is consulted in a simulation too: all the notices now count as already sent. The
    // row counts taken just before the call show that consulting it changed nothing.
    EXPECT_EQ(after.counts[0], 0);
    EXPECT_EQ(after.counts[1], would);
    EXPECT_TRUE(simulatedLines(after).isEmpty()) << after.text.toStdString();
    EXPECT_EQ(ledger(), recorded);
    EXPECT_EQ(ledger(u"EST_AVIS = 'A'"_s), accepted);
    EXPECT_EQ(static_cast<int>(mail.files().size()), would);
}

// Builds the state a crash leaves behind by editing the ledger and the folder after a normal run,
// then checks how the rerun settles it. With folder delivery the file itself is the evidence of
// arrival.
TEST_P(NoticeRunTest, AfterACrashTheOutboxTellsWhichHandedOverMessagesArrived)
{
    const auto server = loggedInServer(outboxConfig());
    const Answer first = procesar(*server, probationInput());
    ASSERT_GE(first.counts[0], 2);
    // As a crash would leave them: two notices handed over, their outcome
    // never written; one of the two messages never reached the folder.
    const auto rows = check().selectRows(u"SELECT IDE_MENS FROM NM_AVISO ORDER BY IDE_MENS"_s, {}, QString()).rows;
    const QString arrived = rows[0][0].toString();
    const QString lost = rows[1][0].toString();
    // Both go back to 'H', so the ledger alone no longer tells them apart. Only the presence of
    // the file does.
    for (const QString &id : {arrived, lost})
        check().ExecSQL(u"UPDATE NM_AVISO SET EST_AVIS = 'H' WHERE IDE_MENS = '"_s + id + u"'"_s);
    // The outbox names a file after the part of the message id before the @, so an id "abc@host"
    // lives in abc.eml. The removal must succeed, or both messages would still count as arrived.
    ASSERT_TRUE(QFile::remove(QDir(outbox()).filePath(lost.left(lost.indexOf(u'@')) + u".eml"_s)));
    const int files = static_cast<int>(outboxFiles().size());

    const Answer rerun = procesar(*server, probationInput());
    // The message found in the folder becomes accepted; the other stays uncertain, is named by its
    // id and is not sent again, since sending could make a duplicate. If the first run sent 6, the
    // rerun reports 0 new, 5 already sent and 1 uncertain, and its result is not zero because
    // something needs attention.
    EXPECT_NE(rerun.result, 0);
    EXPECT_EQ(rerun.counts[0], 0);
    EXPECT_EQ(rerun.counts[1], first.counts[0] - 1);
    EXPECT_EQ(rerun.counts[3], 1);
    EXPECT_TRUE(rerun.text.contains(u"entregado sin confirmación (mensaje <"_s + lost + u">)"_s))
        << rerun.text.toStdString();
    EXPECT_EQ(ledger(u"EST_AVIS = 'A'"_s), first.counts[0] - 1);
    EXPECT_EQ(static_cast<int>(outboxFiles().size()), files) << "nothing resent";
}

TEST_P(NoticeRunTest, ProbationRunComputesTheListWithTheModulesRule)
{
    // The probation notice goes to the boss and the copy address, and the
    // payroll office gets the program's own text.
    const auto server = loggedInServer(outboxConfig());
    const Variant dataIn = probationInput();
    const std::set<double> list = providerList(dataIn);
    ASSERT_FALSE(list.empty());
    const Answer answer = procesar(*server, dataIn);
    // The run works out the hire date by itself, and providerList does so separately from the
    // calendar. Equal sets mean that both applied the same working-day rule.
    EXPECT_EQ(ledgerEmployees(), list);
    EXPECT_GT(answer.counts[0], 0);
    // Records that the payroll message was seen at all, since the checks inside the loop would
    // pass just as well if it were missing.
    bool payroll = false;
    for (const Mail &mail : parseAll(outboxFiles(), false, QString())) {
        EXPECT_TRUE(mail.attachments.empty()) << "no letter for probation notices";
        if (mail.toAddress == u"nomina@andina.com.co"_s) {
            payroll = true;
            EXPECT_TRUE(mail.subject.startsWith(u"Periodo de prueba por terminar: "_s)) << mail.subject.toStdString();
            EXPECT_TRUE(mail.body.startsWith(u"Oficina de Nómina:"_s)) << mail.body.toStdString();
        } else {
            EXPECT_TRUE(mail.subject.startsWith(u"Terminación del periodo de prueba de "_s));
            EXPECT_TRUE(mail.body.contains(u"termina el "_s));
        }
    }
    EXPECT_TRUE(payroll);
}

TEST_P(NoticeRunTest, AnUnknownMergeFieldFailsThoseNoticesAndNamesIt)
{
    // CAMPO_RARO has the shape of a field but no value, so each merge with this text raises the
    // error tested in NoticeMerge.
    check().ExecSQL(u"UPDATE NM_CVCON SET TEX_CORR = 'Hola [NOM_EMPL], [CAMPO_RARO]' WHERE TIP_PERI = 'T'"_s);
    const auto server = loggedInServer(outboxConfig());
    const Variant dataIn = defaultExpiry();
    const Answer answer = procesar(*server, dataIn);
    EXPECT_NE(answer.result, 0);
    const QStringList lines = answer.text.split(u"\r\n"_s, Qt::SkipEmptyParts);
    int unknown = 0;
    for (const QString &line : lines) {
        // All lines must speak of an employee, but not all need to be about the field: some may
        // report a missing address. The field error is therefore counted by itself and must come
        // once per listed employee.
        EXPECT_TRUE(line.startsWith(u"Empleado "_s)) << line.toStdString();
        unknown += line.contains(u"Campo de combinación desconocido: [CAMPO_RARO]"_s) ? 1 : 0;
    }
    EXPECT_EQ(unknown, static_cast<int>(providerList(dataIn).size()));
    EXPECT_TRUE(outboxFiles().isEmpty());
    // The merge fails before a notice is entered in the ledger, so once the text is corrected a
    // rerun starts with no trace of these.
    EXPECT_EQ(ledger(), 0);
}

// A name or any merged column carrying markup is text in the HTML body and
// in the letter: only the configuration's own markup counts.
TEST_P(NoticeRunTest, MergedValuesCarryingMarkupArriveAsText)
{
    // Gives all employees of company 1 a name made of markup. The doubled quotes are SQL's way of
    // writing one quote, so the stored surname contains 'Cía' in single quotes.
    check().ExecSQL(u"UPDATE BI_EMPLE SET NOM_EMPL = '<img src=/x.png>', APE_EMPL = '<b>\"Ruiz\" & ''Cía''</b>' "
                    u"WHERE COD_EMPR = 1"_s);
    // TEX_ENRI = 'S' marks the text as HTML. The surname is used once as text and once inside a
    // quoted title attribute, so both kinds of position are tested in a real message.
    check().ExecSQL(u"UPDATE NM_CVCON SET TEX_ENRI = 'S', TEX_CORR = '<p>Señor(a) [NOM_EMPL] [APE_EMPL]:</p>"
                    u"<p title=\"[APE_EMPL]\">Su contrato [NRO_CONT] vence el [FEC_VENC].</p>' WHERE TIP_PERI = 'T'"_s);
    // These settings serve the daemon pass; the in-process pass gets the same outbox and picture
    // folder from outboxConfig.
    database().setExtraServerSettings(u"[Correo]\nEntrega=Carpeta\nCarpeta="_s + outbox()
                                      + u"\nRemitente=avisos@zelmar.test\n[Cartas]\nImagenes="_s + folder().path()
                                      + u"\n"_s);
    for (const bool throughTheDaemon : {false, true}) {
        SCOPED_TRACE(throughTheDaemon ? "through the daemon" : "in-process");
        // Without an empty ledger the second pass would find the notices already sent and deliver
        // none. The files are removed as well, so that the messages counted belong to this pass.
        check().ExecSQL(u"DELETE FROM NM_AVISO"_s);
        for (const QString &file : outboxFiles())
            QFile::remove(file);
        Answer answer;
        if (throughTheDaemon) {
            // The macro is needed because a fatal failure inside the helper would end only the
            // helper, and the test would go on without a daemon.
            ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Unix));
            suite::RemoteAppServer client(daemon().address());
            ASSERT_EQ(programLogin(client), 0);
            answer = procesar(client, defaultExpiry());
            ASSERT_NO_FATAL_FAILURE(stopDaemon());
        } else {
            answer = procesar(*loggedInServer(outboxConfig()), defaultExpiry());
        }
        EXPECT_EQ(answer.result, 0) << answer.text.toStdString();
        ASSERT_GT(answer.counts[0], 0);
        // Each pass has its own folder for attachments, so a letter from one cannot be read as a
        // letter from the other.
        const QString parts = folder().filePath(throughTheDaemon ? u"partes-demonio"_s : u"partes"_s);
        QDir().mkpath(parts);
        const std::vector<Mail> mails = parseAll(outboxFiles(), false, parts);
        ASSERT_EQ(static_cast<int>(mails.size()), answer.counts[0]);
        int html = 0;
        for (const Mail &mail : mails) {
            SCOPED_TRACE(mail.toAddress.toStdString());
            ASSERT_EQ(mail.attachments.size(), 1u);
            // The printed page must show the markup as characters, brackets and quotes included.
            // Had the value been taken as HTML, the <b> would have vanished from the text and the
            // <img> would have become a picture.
            const QString letter = testing_pdf::pageTexts(mail.attachments[0].path).join(u'\n');
            EXPECT_TRUE(letter.contains(u"Señor(a) <img src=/x.png> <b>\"Ruiz\" & 'Cía'</b>:"_s))
                << letter.toStdString();
            // The further recipients' own body is plain text.
            if (!mail.body.startsWith(u"<p>"_s))
                continue;
            // Counts the messages that reached the HTML checks; if the loop skipped all of them,
            // the check after it fails.
            ++html;
            EXPECT_TRUE(mail.body.contains(u"<p>Señor(a) &lt;img src=/x.png&gt; &lt;b&gt;&quot;Ruiz&quot; &amp; "
                                           u"&#39;Cía&#39;&lt;/b&gt;:</p>"_s))
                << mail.body.toStdString();
            EXPECT_TRUE(mail.body.contains(u"<p title=\"&lt;b&gt;&quot;Ruiz&quot;"_s)) << mail.body.toStdString();
            EXPECT_FALSE(mail.body.contains(u"<img"_s)) << mail.body.toStdString();
        }
        EXPECT_GT(html, 0);
    }
}

// Pictures come from the server's picture folder only ([Cartas] Imagenes),
// checked after ".." and links; letter and mail HTML fetch nothing else. A
// notice that names anything else fails, naming it; the others go on.
TEST_P(NoticeRunTest, ALetterPictureOutsideThePictureFolderFailsItsNoticesNamingThePath)
{
    const QString images = folder().filePath(u"Imagenes"_s);
    const QString outside = folder().filePath(u"fuera"_s);
    ASSERT_TRUE(QDir().mkpath(images) && QDir().mkpath(outside));
    const QString secret = writePicture(u"fuera/secreto.png"_s, QColor(0xc6, 0x28, 0x28));
    writePicture(u"Imagenes/sello.png"_s, QColor(0x1b, 0x5e, 0x20));
    // The link lies inside the picture folder and points outside it, so a check on the name alone
    // would let it through. The file it leads to exists and is a proper picture, which leaves its
    // location as the one reason to refuse it.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(images + u"/enlace.png"_s).constData()), 0);
    appserver::ServerConfig config = outboxConfig();
    config.letters.pictureFolder = images;
    const auto server = loggedInServer(config);
    const Variant dataIn = defaultExpiry();
    const int employees = static_cast<int>(providerList(dataIn).size());
    // In each case "update" is the body of a SET clause laid over the plain configuration, and
    // "named" is text that must appear in the answer once per employee.
    struct Case
    {
        const char *name;
        QString update;
        QString named;
    };
    // Starts with the path of the allowed folder and still leads out of it, so comparing the
    // beginning of the path is not enough; the ".." has to be resolved first.
    const QString dotDot = images + u"/../fuera/secreto.png"_s;
    // The last case sets IMP_CORR = 'N', which turns the letter off. What remains is the mail's
    // own HTML body, and it has to refuse a remote picture by its own check. The other cases fail
    // while the letter is being built.
    const std::vector<Case> cases = {
        {"logo through ..", u"IMG_LOGO = 'S', RUT_LOGO = '"_s + dotDot + u"'"_s,
         u"imagen de logo de la carta, "_s + dotDot + u": está fuera de la carpeta de imágenes"_s},
        {"signature through a link", u"IMG_FIR1 = 'S', RUT_FIR1 = 'enlace.png'"_s,
         u"imagen de firma de la carta, enlace.png: está fuera de la carpeta de imágenes"_s},
        {"absolute <img>", u"TEX_ENRI = 'S', TEX_CORR = '<p>[NOM_EMPL]</p><img src=\""_s + secret + u"\">'"_s,
         u"imagen del texto de la carta, "_s + secret + u": está fuera"_s},
        {"file: <img>", u"TEX_ENRI = 'S', TEX_CORR = '<img src=\"file://"_s + secret + u"\">'"_s,
         u"imagen del texto de la carta, file://"_s + secret + u": una carta solo muestra archivos"_s},
        {"mail body fetching", u"TEX_ENRI = 'S', IMP_CORR = 'N', TEX_CORR = '<img src=\"http://127.0.0.1:9/p.png\">'"_s,
         u"el texto HTML del correo pide traer algo de fuera"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the plain configuration back before each case. Otherwise the logo of the first case
        // would still be switched on in the second, and the answer would name the wrong picture.
        check().ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'S', TEX_ENRI = 'N', IMG_LOGO = 'N', IMG_FIR1 = 'N', "
                        u"TEX_CORR = 'Su contrato [NRO_CONT] vence.' WHERE TIP_PERI = 'T'"_s);
        check().ExecSQL(u"UPDATE NM_CVCON SET "_s + c.update + u" WHERE TIP_PERI = 'T'"_s);
        const Answer answer = procesar(*server, dataIn);
        EXPECT_NE(answer.result, 0);
        EXPECT_EQ(answer.counts[0], 0);
        // Counts occurrences and not just presence: a picture refused for one employee must be
        // refused and named for each of them. With 12 on the list the text appears 12 times.
        EXPECT_EQ(static_cast<int>(answer.text.count(c.named)), employees) << answer.text.toStdString();
        EXPECT_TRUE(outboxFiles().isEmpty());
    }
    // From the folder, by a name relative to it, the picture goes.
    check().ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'S', TEX_ENRI = 'S', IMG_LOGO = 'S', RUT_LOGO = 'sello.png', "
                    u"TEX_CORR = '<p>Su contrato [NRO_CONT] vence.</p><img src=\"sello.png\">' WHERE TIP_PERI = 'T'"_s);
    const Answer answer = procesar(*server, dataIn);
    EXPECT_EQ(answer.result, 0) << answer.text.toStdString();
    // The same folder serves pictures normally: the logo column and the <img> both give a bare
    // file name, which is looked up in the picture folder.
    EXPECT_EQ(answer.counts[0], static_cast<int>(outboxFiles().size()));
}

TEST_P(NoticeRunTest, ALetterWithoutARendererFailsItsNoticesOnly)
{
    // A program that takes the report engine's renderer away.
    notices::setDefaultLetterRenderer({});
    // The default renderer is shared by the whole process, so it has to be put back even when an
    // ASSERT leaves the test early; later tests could print no letters otherwise.
    const auto restore = qScopeGuard([] { notices::setDefaultLetterRenderer(notices::renderReportLetter); });
    auto server = std::make_unique<appserver::VIrAraduServer>(outboxConfig());
    ASSERT_EQ(programLogin(*server), 0);
    const Answer expiry = procesar(*server, defaultExpiry());
    // A missing renderer is reported as a reason for the notices that ask for a letter; it does
    // not break the server. The same session then sends the probation notices, which need none.
    EXPECT_NE(expiry.result, 0);
    EXPECT_TRUE(expiry.text.contains(u"pide una carta y el servidor no tiene con qué generarla"_s));
    EXPECT_EQ(expiry.counts[0], 0);
    // Probation notices have no letter: they go.
    const Answer probation = procesar(*server, probationInput());
    EXPECT_GT(probation.counts[0], 0);
}

TEST_P(NoticeRunTest, SmtpDeliveryAcceptsRefusesAndReportsTheUncertain)
{
    const Variant dataIn = defaultExpiry();
    // One employee's mailbox is refused, another's message is taken and the
    // connection dropped before the answer.
    const auto rows = check().selectRows(
        u"SELECT DISTINCT B.COD_EMPL FROM BI_EMPLE B, NM_CONTR C WHERE B.COD_EMPR = C.COD_EMPR AND "
        u"B.COD_EMPL = C.COD_EMPL AND C.COD_EMPR = 1 AND C.IND_ACTI = 'A' AND C.TIP_CONT = 'F' ORDER BY B.COD_EMPL"_s,
        {}, QString());
    const std::set<double> list = providerList(dataIn);
    ASSERT_GE(list.size(), 3u);
    // The set is ordered by employee code, so these are the two lowest codes on the list. At least
    // three employees are required above so that somebody is left whose notice is accepted
    // normally.
    const double refused = *list.begin();
    const double dropped = *std::next(list.begin());
    // The local parts match what the mail server is told to refuse and to drop further down. Only
    // the employee's own mailbox changes, so other recipients of the same notices are served as
    // usual.
    check().ExecSQL(u"UPDATE BI_EMPLE SET BOX_MAIL = 'rechazo@andina.com.co' WHERE COD_EMPR = 1 AND COD_EMPL = "_s
                    + QString::number(refused, 'f', 0));
    check().ExecSQL(u"UPDATE BI_EMPLE SET BOX_MAIL = 'corte@andina.com.co' WHERE COD_EMPR = 1 AND COD_EMPL = "_s
                    + QString::number(dropped, 'f', 0));
    Q_UNUSED(rows);

    const QString received = folder().filePath(u"recibidos"_s);
    int accepted = 0;
    {
        MailServer mail(received, refusing(u"rechazo"_s, u"corte"_s));
        ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
        const auto server = loggedInServer(smtpConfig(mail.port()));
        const Answer answer = procesar(*server, dataIn);
        EXPECT_NE(answer.result, 0);
        EXPECT_TRUE(
            answer.text.contains(u"destinatario rechazo@andina.com.co: rechazado por el servidor de correo: 550"_s))
            << answer.text.toStdString();
        EXPECT_TRUE(answer.text.contains(u"destinatario corte@andina.com.co: El servidor de correo no confirmó"_s))
            << answer.text.toStdString();
        // A refusal and a lost answer are kept apart. The refused notice is settled as 'R',
        // because the server said no. The dropped one stays 'H', because the message may or may
        // not have been delivered.
        EXPECT_EQ(answer.counts[3], 1);
        accepted = answer.counts[0];
        EXPECT_GT(accepted, 0);
        EXPECT_EQ(ledger(u"EST_AVIS = 'R'"_s), 1);
        EXPECT_EQ(ledger(u"EST_AVIS = 'H'"_s), 1);
        EXPECT_EQ(ledger(u"EST_AVIS = 'A'"_s), accepted);
        // What the server holds: every accepted message and the dropped one.
        const std::vector<Mail> mails = parseAll(mail.files(), true, QString());
        // The server stored the dropped message before cutting the connection, so it holds one
        // more than the run could count. This is the very case that makes blind resending wrong.
        EXPECT_EQ(static_cast<int>(mails.size()), accepted + 1);
        for (const Mail &m : mails) {
            // The address given in the SMTP dialogue and the one in the To header must be the same
            // for each message, so no recipient gets a letter addressed to another.
            EXPECT_EQ(m.envelope, m.toAddress);
            EXPECT_FALSE(m.subject.contains(u'['));
        }
    }

    // The mailbox is fixed and the server is well again: the refused one is
    // retried, the uncertain one reported and never resent.
    {
        // The new server writes to the same folder as the first, so files() also gives the
        // messages received earlier.
        MailServer mail(received, {});
        ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
        const auto server = loggedInServer(smtpConfig(mail.port()));
        const Answer answer = procesar(*server, dataIn);
        EXPECT_NE(answer.result, 0);
        // The one new message is the refused notice, now taken. The totals add up: with 20
        // accepted in the first round, the folder holds those 20, the dropped one and the retried
        // one, 22 in all, which is the accepted + 2 checked below.
        EXPECT_EQ(answer.counts[0], 1) << answer.text.toStdString();
        EXPECT_EQ(answer.counts[1], accepted);
        EXPECT_EQ(answer.counts[3], 1);
        EXPECT_TRUE(answer.text.contains(u"corte@andina.com.co: entregado sin confirmación"_s))
            << answer.text.toStdString();
        const std::vector<Mail> mails = parseAll(mail.files(), true, QString());
        EXPECT_EQ(static_cast<int>(mails.size()), accepted + 2);
        QSet<QString> ids;
        for (const Mail &m : mails)
            ids.insert(m.messageId);
        EXPECT_EQ(ids.size(), static_cast<qsizetype>(mails.size())) << "nothing was sent twice";
    }
}

TEST_P(NoticeRunTest, StartTlsWithAuthSendsAndAnUntrustedServerGetsNothing)
{
    // One certificate serves as the server's identity and, further down, as the authority that the
    // client trusts. Until it is set as caFile, the client has no ground to accept the server.
    const auto [certificate, key] = makeCertificate(folder().path());
    MailServer mail(folder().filePath(u"recibidos"_s), secured(certificate, key, u"avisos"_s, u"Clave-correo-9"_s));
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    appserver::ServerConfig config = smtpConfig(mail.port());
    config.mail.security = appserver::ServerConfig::Mail::Security::StartTls;
    config.mail.userName = u"avisos"_s;
    config.mail.password = u"Clave-correo-9"_s;

    // Without the certificate's CA the server is not trusted: nothing goes.
    {
        const auto server = loggedInServer(config);
        const Answer untrusted = procesar(*server, probationInput());
        EXPECT_NE(untrusted.result, 0);
        EXPECT_EQ(untrusted.counts[0], 0);
        // The check of the certificate comes before any message is handed over, so these notices
        // are not left uncertain and the second attempt is free to send them. The password must
        // not appear in the text that the user sees.
        EXPECT_EQ(ledger(u"EST_AVIS = 'H'"_s), 0) << "nothing was handed over";
        EXPECT_TRUE(mail.files().isEmpty());
        EXPECT_FALSE(untrusted.text.contains(u"Clave-correo-9"_s));
    }
    config.mail.caFile = certificate;
    // A second server object is made because the trusted certificate was added to the
    // configuration after the first one was built.
    const auto server = loggedInServer(config);
    const Answer answer = procesar(*server, probationInput());
    EXPECT_GT(answer.counts[0], 0) << answer.text.toStdString();
    EXPECT_EQ(static_cast<int>(mail.files().size()), answer.counts[0]);
}

TEST_P(NoticeRunTest, AServerThatIsNotThereFailsEveryNoticeAndTheRerunSendsThem)
{
    const Variant dataIn = defaultExpiry();
    int port = 0;
    {
        // A port that was free a moment ago: nobody listens.
        MailServer probe(folder().filePath(u"sonda"_s), {});
        // The probe finds a free port and gives it up when its block ends, so a connection to that
        // port is refused at once and does not have to time out.
        port = probe.port();
    }
    {
        const auto server = loggedInServer(smtpConfig(port));
        const Answer answer = procesar(*server, dataIn);
        EXPECT_NE(answer.result, 0);
        EXPECT_EQ(answer.counts[0], 0);
        // A connection that never came about is recorded as 'F', not 'H': nothing can have
        // arrived, so a rerun may send these without risk of a duplicate.
        EXPECT_GT(ledger(u"EST_AVIS = 'F'"_s), 0);
        EXPECT_EQ(ledger(u"EST_AVIS = 'H'"_s), 0) << "nothing was handed over";
    }
    MailServer mail(folder().filePath(u"recibidos"_s), {});
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    const auto server = loggedInServer(smtpConfig(mail.port()));
    const Answer answer = procesar(*server, dataIn);
    EXPECT_GT(answer.counts[0], 0);
    // The rerun takes up the failed rows and moves them on, which leaves none in state 'F'.
    EXPECT_EQ(ledger(u"EST_AVIS = 'F'"_s), 0);
    EXPECT_EQ(static_cast<int>(mail.files().size()), answer.counts[0]);
}

// Two servers work through the same list at the same time. The ledger is the one place where they
// meet, so it has to settle which of them sends a given notice.
TEST_P(NoticeRunTest, TwoRunsAtOnceNeverSendTheSameNoticeTwice)
{
    const appserver::ServerConfig config = outboxConfig();
    const Variant dataIn = defaultExpiry();
    // Sized in advance so that each thread writes its own element. The vector never grows while
    // they run, and no lock is needed.
    std::vector<Answer> answers(2);
    std::vector<std::thread> runs;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value, because the loop variable moves on and ends while the
        // threads are still running.
        runs.emplace_back([&, i] {
            // Each server and its connection live on the run's own thread.
            appserver::VIrAraduServer server(config);
            if (programLogin(server) == 0)
                answers[static_cast<std::size_t>(i)] = procesar(server, dataIn);
        });
    }
    for (std::thread &t : runs)
        t.join();
    const int rows = ledger();
    ASSERT_GT(rows, 0);
    EXPECT_EQ(ledger(u"EST_AVIS = 'A'"_s), rows);
    // How the work is shared is left to chance, but the sum is not: of 30 notices one run may send
    // 18 and the other 12. A notice sent by both would push the sum above the number of rows.
    EXPECT_EQ(answers[0].counts[0] + answers[1].counts[0], rows) << answers[0].text.toStdString() << "\n"
                                                                 << answers[1].text.toStdString();
    const QStringList files = outboxFiles();
    EXPECT_EQ(files.size(), rows);
    // Recipient and subject identify a notice here. The message id would not do, since a second
    // copy could carry an id of its own and pass as a different message.
    QSet<QString> notices;
    for (const Mail &m : parseAll(files, false, QString()))
        notices.insert(m.toAddress + u'|' + m.subject);
    EXPECT_EQ(notices.size(), static_cast<qsizetype>(files.size()));
}

TEST_P(NoticeRunTest, ThroughTheDaemonTheExpiryNoticesCarryTheirLetter)
{
    // The daemon lays the letters out on its sessions' threads, headless.
    const QString logo = writePicture(u"logo.png"_s, QColor(0x1b, 0x5e, 0x20));
    check().ExecSQL(u"UPDATE NM_CVCON SET IMG_LOGO = 'S', RUT_LOGO = '"_s + logo + u"' WHERE TIP_PERI = 'T'"_s);
    database().setExtraServerSettings(u"[Correo]\nEntrega=Carpeta\nCarpeta="_s + outbox()
                                      + u"\nRemitente=avisos@zelmar.test\n[Cartas]\nImagenes="_s + folder().path()
                                      + u"\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Unix));
    suite::RemoteAppServer client(daemon().address());
    ASSERT_EQ(programLogin(client), 0);
    const Answer answer = procesar(client, defaultExpiry());
    // The messages about a letter that cannot be made contain the word "carta", so its absence
    // shows that all letters were laid out. Other remarks, such as a missing address, may still
    // appear.
    EXPECT_EQ(answer.text.count(u"carta"_s), 0) << answer.text.toStdString();
    ASSERT_GT(answer.counts[0], 0) << answer.text.toStdString();
    ASSERT_NO_FATAL_FAILURE(stopDaemon());

    const QString parts = folder().filePath(u"partes"_s);
    QDir().mkpath(parts);
    const std::vector<Mail> mails = parseAll(outboxFiles(), false, parts);
    ASSERT_EQ(static_cast<int>(mails.size()), answer.counts[0]);
    int checked = 0;
    for (const Mail &mail : mails) {
        ASSERT_EQ(mail.attachments.size(), 1u) << mail.toAddress.toStdString();
        EXPECT_EQ(mail.attachments[0].type, u"application/pdf"_s);
        EXPECT_TRUE(mail.attachments[0].name.startsWith(u"Carta-"_s)) << mail.attachments[0].name.toStdString();
        // The attachment is checked on all messages, but the page is rendered and read for the
        // first three of the employees' own notices. The check after the loop demands that three
        // were really found.
        if (!mail.subject.startsWith(u"Aviso de vencimiento del contrato "_s) || checked >= 3)
            continue;
        const QString contract = mail.subject.mid(34);
        const auto row = check().selectRows(
            u"SELECT B.NOM_EMPL, B.APE_EMPL, C.FEC_VENC FROM NM_CONTR C, BI_EMPLE B WHERE B.COD_EMPR = C.COD_EMPR "
            u"AND B.COD_EMPL = C.COD_EMPL AND C.COD_EMPR = 1 AND RTRIM(C.NRO_CONT) = '"_s
                + contract + u"'"_s,
            {}, QString());
        ASSERT_EQ(row.rows.size(), 1u) << contract.toStdString();
        // Called without the last argument, because only the logo was configured here; the
        // signature and footer checks are left out.
        expectDemoLetter(mail.attachments[0].path,
                         row.rows.front()[0].toString().trimmed() + u' ' + row.rows.front()[1].toString().trimmed(),
                         contract, rtl::DateToStr(row.rows.front()[2].toDate()));
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

// A picture the row names that is not there, or not a picture, fails the
// notices of that letter, naming the file; the others go on.
TEST_P(NoticeRunTest, ALetterPictureThatCannotBeReadFailsItsNoticesAndNamesTheFile)
{
    const QString broken = folder().filePath(u"firma.png"_s);
    {
        // The block closes the file before the run, so its content is on disk when the server
        // tries to read it. The name ends in .png but the content is plain text, so the failure
        // has to come from decoding it.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no es una imagen");
    }
    const QString missing = folder().filePath(u"no-esta/pie.png"_s);
    struct Case
    {
        const char *name;
        QString update;
        QString named;
    };
    // Three ways for a path to be useless: nothing there, a file that is no picture, and a folder
    // in place of a file. All three lie under the allowed picture folder, so they pass the
    // location check and fail on the file itself.
    const std::vector<Case> cases = {
        {"missing footer", u"IMA_PIEP = 'S', RUT_PIEP = '"_s + missing + u"'"_s,
         u"pie de página de la carta, "_s + missing + u": el archivo no existe"_s},
        {"signature not a picture", u"IMG_FIR1 = 'S', RUT_FIR1 = '"_s + broken + u"'"_s,
         u"firma de la carta, "_s + broken},
        {"header a folder", u"IMG_CABE = 'S', RUT_CABE = '"_s + folder().path() + u"'"_s,
         u"encabezado de la carta, "_s + folder().path() + u": no es un archivo"_s},
    };
    const auto server = loggedInServer(outboxConfig());
    const Variant dataIn = defaultExpiry();
    const int employees = static_cast<int>(providerList(dataIn).size());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Switches off the three pictures that the cases use, so that the one named in the answer
        // is the one switched on by this case.
        check().ExecSQL(u"UPDATE NM_CVCON SET IMA_PIEP = 'N', IMG_FIR1 = 'N', IMG_CABE = 'N' WHERE TIP_PERI = 'T'"_s);
        check().ExecSQL(u"UPDATE NM_CVCON SET "_s + c.update + u" WHERE TIP_PERI = 'T'"_s);
        const Answer answer = procesar(*server, dataIn);
        EXPECT_NE(answer.result, 0);
        EXPECT_EQ(answer.counts[0], 0);
        EXPECT_EQ(static_cast<int>(answer.text.count(c.named)), employees) << answer.text.toStdString();
        EXPECT_TRUE(outboxFiles().isEmpty());
    }
    // A picture switched on with no path is no picture; the probation
    // notices never needed a letter.
    check().ExecSQL(u"UPDATE NM_CVCON SET IMA_PIEP = 'N', IMG_FIR1 = 'S', RUT_FIR1 = NULL, IMG_CABE = 'N' "
                    u"WHERE TIP_PERI = 'T'"_s);
    EXPECT_GT(procesar(*server, dataIn).counts[0], 0);
    EXPECT_GT(procesar(*server, probationInput()).counts[0], 0);
}

// Letters that crashed the daemon, laid out for minutes, read a device or
// waited on a pipe fail their notices naming the limit; the daemon answers
// on and the other runs go.
TEST_P(NoticeRunTest, ThroughTheDaemonHostileLettersFailTheirNoticesAndTheDaemonLivesOn)
{
    const QString images = folder().filePath(u"Imagenes"_s);
    ASSERT_TRUE(QDir().mkpath(images));
    // Opening a named pipe to read waits until somebody writes to it, and here nobody does. Unless
    // the file type is checked before the file is opened, the run would hang at this point.
    ASSERT_EQ(::mkfifo(QFile::encodeName(images + u"/tubo.png"_s).constData(), 0600), 0);
    database().setExtraServerSettings(u"[Correo]\nEntrega=Carpeta\nCarpeta="_s + outbox()
                                      + u"\nRemitente=avisos@zelmar.test\n[Cartas]\nImagenes="_s + images + u"\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Unix));
    suite::RemoteAppServer client(daemon().address());
    ASSERT_EQ(programLogin(client), 0);
    const Variant dataIn = defaultExpiry();
    const int employees = static_cast<int>(providerList(dataIn).size());
    // Each round adds 15 characters of tags that are never closed. The 20 000 rounds make 300 000
    // characters and are turned down for sheer size; the 1 000 rounds below make 15 000, pass that
    // limit and are caught by the limit of 4 nested tables. Both limits are thus tested
    // separately.
    QString tables;
    for (int i = 0; i < 20000; ++i)
        tables += u"<table><tr><td>"_s;
    QString deep;
    for (int i = 0; i < 1000; ++i)
        deep += u"<table><tr><td>"_s;
    struct Case
    {
        const char *name;
        QString update;
        QString named;
    };
    // /dev/zero never comes to an end when read, so it has to be refused by its location before it
    // is opened. The pipe lies inside the allowed folder and is refused for not being a regular
    // file.
    const std::vector<Case> cases = {
        {"20 000 nested tables", u"TEX_CORR = '"_s + tables + u"'"_s, u"una carta admite hasta 20000"_s},
        {"1 000 nested tables", u"TEX_CORR = '"_s + deep + u"'"_s, u"anida más de 4 tablas una dentro de otra"_s},
        {"a device", u"TEX_CORR = '<img src=\"/dev/zero\">'"_s, u"/dev/zero: está fuera de la carpeta de imágenes"_s},
        {"a pipe", u"IMG_LOGO = 'S', RUT_LOGO = 'tubo.png'"_s, u"tubo.png: no es un archivo"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        check().ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'S', TEX_ENRI = 'S', IMG_LOGO = 'N', "
                        u"TEX_CORR = 'Su contrato [NRO_CONT] vence.' WHERE TIP_PERI = 'T'"_s);
        check().ExecSQL(u"UPDATE NM_CVCON SET "_s + c.update + u" WHERE TIP_PERI = 'T'"_s);
        // All cases go through the same client and the same daemon, so a crash in one would show
        // as a failed call in this or the next case.
        const Answer answer = procesar(client, dataIn);
        EXPECT_EQ(answer.counts[0], 0);
        // The failure output is cut to 2000 characters, as the answer holds a line for each
        // employee and may be long.
        EXPECT_EQ(static_cast<int>(answer.text.count(c.named)), employees) << answer.text.left(2000).toStdString();
    }
    EXPECT_TRUE(outboxFiles().isEmpty());
    // The same session goes on: the probation notices carry no letter.
    EXPECT_GT(procesar(client, probationInput()).counts[0], 0);
    ASSERT_NO_FATAL_FAILURE(stopDaemon());
}

TEST_P(NoticeRunTest, ThroughTheDaemonAKilledRunLosesNothingAndSendsNothingTwice)
{
    const QString received = folder().filePath(u"recibidos"_s);
    const Variant dataIn = defaultExpiry();
    // At 0.15 seconds a message the run lasts long enough to be killed halfway.
    MailServer slow(received, slowly(0.15));
    ASSERT_TRUE(slow.started()) << slow.failure().toStdString();
    database().setExtraServerSettings(u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s
                                      + QString::number(slow.port()) + u"\nRemitente=avisos@zelmar.test\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Tcp));
    // The probation list: its notices carry no letter, so the mail server's
    // delay sets the pace.
    const Variant probation = probationInput();
    // The call blocks until the run ends, so it needs a thread of its own while the test watches
    // the mail server. The exception is caught inside, since one that leaves a thread's function
    // ends the whole process.
    std::thread run([&] {
        suite::RemoteAppServer client(daemon().address());
        try {
            if (programLogin(client) == 0)
                procesar(client, probation);
        } catch (const rtl::Exception &) {
            // The daemon is killed under the call.
        }
    });
    const QDeadlineTimer deadline(60000);
    // Waits until three messages have arrived, which proves that the run is under way with some
    // outcomes already recorded. The limit of 60 seconds keeps a run that never starts from
    // hanging the test; the check after the join then reports it.
    while (slow.files().size() < 3 && !deadline.hasExpired())
        QThread::msleep(20);
    daemon().kill();
    run.join();
    ASSERT_GE(slow.files().size(), 3);
    // Counted after the kill and the join, so the number no longer moves. It is the base for
    // telling what the rerun adds.
    const int before = static_cast<int>(slow.files().size());

    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Tcp));
    suite::RemoteAppServer client(daemon().address());
    ASSERT_EQ(programLogin(client), 0);
    const Answer rerun = procesar(client, probation);
    // Notices that were in the middle of delivery at the kill. SMTP leaves no file to look for, as
    // the outbox folder does, so they stay 'H', are reported one by one and are not sent again.
    const int uncertain = ledger(u"EST_AVIS = 'H'"_s);
    EXPECT_EQ(ledger(u"EST_AVIS NOT IN ('A', 'H')"_s), 0) << rerun.text.toStdString();
    EXPECT_EQ(rerun.counts[3], uncertain);
    EXPECT_EQ(rerun.text.count(u"entregado sin confirmación"_s), uncertain) << rerun.text.toStdString();
    EXPECT_GT(rerun.counts[1], 0) << "what the killed run got accepted is known";

    // No duplicate, none lost: each accepted notice arrived once; an
    // uncertain one arrived at most once.
    const std::vector<Mail> mails = parseAll(slow.files(), true, QString());
    // The mail server's total must be what was there plus what the rerun says it sent: 4 before
    // and 11 accepted now make 15. A difference would mean a message sent without being counted.
    EXPECT_EQ(static_cast<int>(mails.size()), before + rerun.counts[0]);
    QSet<QString> notices;
    for (const Mail &m : mails)
        notices.insert(m.envelope + u'|' + m.subject);
    EXPECT_EQ(notices.size(), static_cast<qsizetype>(mails.size())) << "a notice arrived twice";
    const int accepted = ledger(u"EST_AVIS = 'A'"_s);
    // The uncertain notices give the range. With 14 accepted and 1 uncertain the server may hold
    // 14 or 15 messages, depending on whether the one cut off had arrived.
    EXPECT_GE(static_cast<int>(mails.size()), accepted);
    EXPECT_LE(static_cast<int>(mails.size()), accepted + uncertain);
    EXPECT_EQ(ledgerEmployees(), providerList(probation));
}

TEST_P(NoticeRunTest, WhenTheClientGoesAwayTheDaemonFinishesTheRunAndTheLedgerIsExact)
{
    MailServer slow(folder().filePath(u"recibidos"_s), slowly(0.25));
    ASSERT_TRUE(slow.started()) << slow.failure().toStdString();
    database().setExtraServerSettings(u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s
                                      + QString::number(slow.port()) + u"\nRemitente=avisos@zelmar.test\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Tcp));
    const Variant probation = probationInput(99);
    {
        suite::RemoteAppServerOptions impatient;
        // The client gives up after 300 milliseconds, hardly more than the 250 the server takes
        // for one message, so it leaves while the run is still near its start.
        impatient.processTimeout = std::chrono::milliseconds(300);
        suite::RemoteAppServer client(daemon().address(), impatient);
        ASSERT_EQ(programLogin(client), 0);
        // The timeout must reach the caller as an error with a clear text. The client is then
        // destroyed at the end of the block, which closes its connection.
        const QString refusal = testing_appserver::refusalOf([&] { procesar(client, probation); });
        EXPECT_TRUE(refusal.contains(u"no respondió a tiempo"_s)) << refusal.toStdString();
    }
    // The run goes on to its last employee.
    const int total = static_cast<int>(providerList(probation).size());
    const QDeadlineTimer deadline(60000);
    // No client is left to receive an answer, so the progress register is watched instead. The run
    // is found by its own number, 99, and has finished its list when the highest item equals the
    // number of employees.
    while (!deadline.hasExpired()
           && scalar(check(), u"SELECT MAX(NRO_REGI) FROM GN_RGPRO WHERE RMT_IPRO = 99"_s) < total) {
        QThread::msleep(50);
    }
    ASSERT_EQ(scalar(check(), u"SELECT MAX(NRO_REGI) FROM GN_RGPRO WHERE RMT_IPRO = 99"_s), total);
    // The daemon is stopped before the ledger is read, so no session is still writing while rows
    // and messages are compared.
    ASSERT_NO_FATAL_FAILURE(stopDaemon());
    EXPECT_EQ(ledger(u"EST_AVIS <> 'A'"_s), 0);
    EXPECT_EQ(static_cast<int>(slow.files().size()), ledger(u"EST_AVIS = 'A'"_s));
}

// "DetenerProceso" from another session of the same user (the form's own
// connection): the run on the daemon ends after the employee in hand, tells
// how far it went, and leaves nothing handing over. A company outside the
// user's is refused; a request made before a run stops it before its first
// employee.
TEST_P(NoticeRunTest, DetenerProcesoFromAnotherSessionStopsTheRunAfterTheEmployeeInHand)
{
    MailServer slow(folder().filePath(u"recibidos"_s), slowly(0.25));
    ASSERT_TRUE(slow.started()) << slow.failure().toStdString();
    database().setExtraServerSettings(u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s
                                      + QString::number(slow.port()) + u"\nRemitente=avisos@zelmar.test\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Tcp));
    copyProbationContracts(check(), 3);
    const Variant probation = probationInput(77);
    const int total = static_cast<int>(providerList(probation).size());
    ASSERT_GE(total, 2);

    suite::RemoteAppServer form(daemon().address());
    ASSERT_EQ(programLogin(form), 0);
    // Sends the request through the form's connection and gives back the result with the reason.
    // The third argument goes in as an empty string and comes back with the text, which is why the
    // arguments are held in a variable.
    const auto detener = [&form](std::int32_t company, std::int32_t process) {
        variant::VariantArray args{Variant(company), Variant(process), Variant::fromOleStr(QString())};
        const int result = form.Invoke(u"DetenerProceso"_s, args).toInteger();
        return std::pair{result, args[2].toString()};
    };
    const auto [refused, refusal] = detener(7, 77);
    // The request for company 7 is refused with a reason, and it is made before the run starts, so
    // it cannot have any part in stopping it.
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(refusal, u"El usuario DEMO no puede trabajar en la empresa 7"_s);

    Answer answer;
    // The run has a connection of its own, as the stop request must arrive while the first session
    // is busy. The answer is written in this thread and read by the test only after the join.
    std::thread run([&] {
        suite::RemoteAppServer worker(daemon().address());
        if (programLogin(worker) == 0)
            answer = procesar(worker, probation);
    });
    const QDeadlineTimer deadline(60000);
    // The first message received shows that the run has begun with its first employee, so the stop
    // comes in the middle of the list.
    while (slow.files().isEmpty() && !deadline.hasExpired())
        QThread::msleep(10);
    const auto [asked, why] = detener(1, 77);
    run.join();
    EXPECT_EQ(asked, 0) << why.toStdString();
    ASSERT_EQ(answer.counts.size(), 8u) << answer.text.toStdString();
    EXPECT_EQ(answer.result, 1);
    // The stop is reported in [7] and the employees finished in [6]. With 9 on the list and a stop
    // during the second, the text reads "2 de 9 empleados procesados".
    EXPECT_EQ(answer.counts[7], 1);
    const int done = answer.counts[6];
    EXPECT_GE(done, 1);
    EXPECT_LT(done, total);
    EXPECT_TRUE(answer.text.contains(u"Proceso detenido a petición: "_s + QString::number(done) + u" de "_s
                                     + QString::number(total) + u" empleados procesados"_s))
        << answer.text.toStdString();
    // The employee in hand is finished before the run ends, so no notice is left between handing
    // over and outcome, and the mail server, the ledger and the answer agree on the number.
    EXPECT_EQ(ledger(u"EST_AVIS = 'H'"_s), 0);
    EXPECT_EQ(static_cast<int>(slow.files().size()), ledger(u"EST_AVIS = 'A'"_s));
    EXPECT_EQ(answer.counts[0], ledger(u"EST_AVIS = 'A'"_s));
    // At most as many as were done, not exactly as many, since an employee may be processed
    // without any notice being recorded.
    EXPECT_LE(static_cast<int>(ledgerEmployees().size()), done);
    // The mark stays among the run's register rows until the client deletes them.
    EXPECT_EQ(scalar(check(), u"SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = 77 AND RES_RGPR = 'D'"_s), 1);
}

// SIGTERM while a client's run is sending: the run ends after the employee
// in hand and the daemon within seconds, with every notice handed over
// recorded as it ended.
TEST_P(NoticeRunTest, SigtermDuringARunEndsTheDaemonSoonWithTheLedgerExact)
{
    MailServer slow(folder().filePath(u"recibidos"_s), slowly(0.25));
    ASSERT_TRUE(slow.started()) << slow.failure().toStdString();
    database().setExtraServerSettings(u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s
                                      + QString::number(slow.port()) + u"\nRemitente=avisos@zelmar.test\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Tcp));
    copyProbationContracts(check(), 3);
    const Variant probation = probationInput(78);
    const int total = static_cast<int>(providerList(probation).size());
    // With fewer employees the run could be over before the signal, and the time limit below would
    // have little room to tell a prompt end from a slow one.
    ASSERT_GE(total, 3);
    Answer answer;
    std::thread run([&] {
        suite::RemoteAppServer worker(daemon().address());
        try {
            if (programLogin(worker) == 0)
                answer = procesar(worker, probation);
        } catch (const rtl::Exception &) {
            // The daemon may close the session before the answer.
        }
    });
    const QDeadlineTimer deadline(60000);
    while (slow.files().isEmpty() && !deadline.hasExpired())
        QThread::msleep(10);
    // The wait above can also end by running out of time; the signal would then hit a daemon that
    // is not sending, and the test would prove nothing.
    ASSERT_FALSE(slow.files().isEmpty());
    // A bound that only catches a daemon waiting for the whole list.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(daemon().terminate(), 0);
    const qint64 took = timer.elapsed();
    run.join();
    // The full list needs at least 250 milliseconds for each employee with a notice, so 12 of them
    // take 3000. Ending sooner means that the daemon did not work through the rest.
    EXPECT_LT(took, 0.25 * 1000 * total) << "the daemon waited for every employee";
    EXPECT_EQ(ledger(u"EST_AVIS = 'H'"_s), 0);
    EXPECT_EQ(static_cast<int>(slow.files().size()), ledger(u"EST_AVIS = 'A'"_s));
    EXPECT_LT(static_cast<int>(ledgerEmployees().size()), total);
    // Whether the client still gets its answer depends on timing. If it does, the answer must have
    // all eight totals and say that the run was stopped; if the session was closed first, the
    // counts are empty and there is nothing to check.
    if (!answer.counts.empty()) {
        ASSERT_EQ(answer.counts.size(), 8u);
        EXPECT_EQ(answer.counts[7], 1);
    }
}

// Runs each TEST_P above once per database backend and puts the backend in the test's name. The
// merge and message tests use plain TEST and run once, as they need no database.
INSTANTIATE_TEST_SUITE_P(Backends, NoticeRunTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
