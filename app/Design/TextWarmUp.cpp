#include "app/Design/TextWarmUp.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace ZurevEdaveMac::TextWarmUp {

namespace {

// Characters set at once: a slice ends between two pieces, so a piece is
// kept small next to a slice.
constexpr int pieceLength = 24;

struct Run {
    std::function<void(int)> finished;
    std::function<QString()> storedTexts;
    // The common characters in every common font first, then the stored
    // texts' own characters in the fonts most texts use.
    QString characters = commonCharacters();
    std::size_t fonts = commonFonts().size();
    bool storedTextsAsked = false;
    std::size_t font = 0;
    int offset = 0;
    int slices = 0;
    QImage canvas{QSize(pieceLength * 40, 64), QImage::Format_RGB32};
};

// Sets and draws the next piece; false once every font has had every character.
bool nextPiece(Run &run) {
    if (run.font >= run.fonts) {
        if (run.storedTextsAsked || !run.storedTexts) return false;
        run.storedTextsAsked = true;
        run.characters = charactersToWarm(run.storedTexts());
        if (run.characters.isEmpty()) return false;
        run.fonts = std::min(storedTextFonts, commonFonts().size());
        run.font = 0;
        run.offset = 0;
    }
    QTextLayout layout(run.characters.mid(run.offset, pieceLength), tavikFont(commonFonts()[run.font]));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(run.canvas.width());
    layout.endLayout();
    QPainter painter(&run.canvas);
    layout.draw(&painter, QPointF(0, 0));
    painter.end();
    run.offset += pieceLength;
    if (run.offset >= run.characters.size()) {
        run.offset = 0;
        ++run.font;
    }
    return run.font < run.fonts || (!run.storedTextsAsked && run.storedTexts);
}

void slice(QObject *context, std::shared_ptr<Run> run) {
    ++run->slices;
    QElapsedTimer elapsed;
    elapsed.start();
    bool more = true;
    while (more && elapsed.elapsed() < sliceMilliseconds) more = nextPiece(*run);
    if (!more) {
        if (run->finished) run->finished(run->slices);
        return;
    }
    QTimer::singleShot(pauseMilliseconds, context, [context, run] { slice(context, run); });
}

}  // namespace

const std::vector<FontSpec> &commonFonts() {
    // By how many of the pages' texts use each, most first.
    static const std::vector<FontSpec> fonts{
        {11},
        {13},
        {12},
        {10},
        {13, QFont::Medium},
        {11, QFont::Normal, FontDesign::monospaced},
        {12, QFont::DemiBold, FontDesign::monospaced},
        {13, QFont::DemiBold},
        {17, QFont::DemiBold},
        {14},
        {10, QFont::Medium},
        {15, QFont::DemiBold},
        {11, QFont::DemiBold},
        {14, QFont::DemiBold},
        {12, QFont::Medium},
        {12, QFont::DemiBold},
    };
    return fonts;
}

const QString &commonCharacters() {
    static const QString characters = QStringLiteral(
        "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以"
        "生会自着去之过家学对可她里后小么心多天而能好都然没日于起还发成事只作当想"
        "看文无开手十用主行方又如前所本见经头面公同三已老从动两长知民样现分将外但"
        "身些与高意进把法此实回二理美点月明其种声全工己话儿者向情部正名定女问力机"
        "给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信"
        "北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通"
        "目华报立马命张活难神数件安表原车白应路期叫死常提感金何更反合放做系计或司"
        "利受光王果亲界及今京务制解各任至清物台象记边共风战干接它许八特觉望直服毛"
        "林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青管夫连远"
        "资队跟带花快条院变联言权往展该领传近留红治决周保达办运武半候七必城父强步"
        "完革深区即求品士转量空甚众技轻程告江语英基派满式李息写呢识极令黄德收脸钱"
        "党倒未持取设始版双历越史商千片容研像找友孩站广改议形委早房音火际则首单据"
        "导影失拿网香似斯专石若兵弟谁校读志飞观争究包组造落视济喜离虽坏兴录忆昨段"
        "窗标浏览笔健康置顾摘证查编辑删除存消确搜索筛选暂秒钟星午"
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
        "，。：；、！？（）《》“”‘’…—·％%/-:.,()[]+");
    return characters;
}

QString charactersToWarm(const QString &texts) {
    const QString &common = commonCharacters();
    QSet<QChar> seen(common.begin(), common.end());
    QString characters;
    for (const QChar character : texts) {
        if (characters.size() >= maximumStoredCharacters) break;
        // Surrogate halves, marks and controls set nothing alone.
        if (!character.isPrint() || character.isSpace() || character.isSurrogate() || character.isMark()) continue;
        if (seen.contains(character)) continue;
        seen.insert(character);
        characters.append(character);
    }
    return characters;
}

void start(QObject *context, int delayMilliseconds, std::function<void(int)> finished,
           std::function<QString()> storedTexts) {
    auto run = std::make_shared<Run>();
    run->finished = std::move(finished);
    run->storedTexts = std::move(storedTexts);
    QTimer::singleShot(delayMilliseconds, context, [context, run] { slice(context, run); });
}

}  // namespace ZurevEdaveMac::TextWarmUp
