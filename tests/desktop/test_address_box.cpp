// The address box keeps what the user typed: the history only offers itself
// in the list, it never fills in or re-cases the text.
#include "address_box.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace qova::desktop;

// One data-driven test checks that typed text survives the end of editing. A second checks that
// choosing an entry still reports it.
class TestAddressBox : public QObject {
    Q_OBJECT

  private slots:
    void typedTextStays_data();
    void typedTextStays();
    void pickingAnEntryStillReportsIt();
};

// Each row types text that resembles an entry in the history: a prefix of it, the same text in
// other letter case, or a prefix in other letter case.
void TestAddressBox::typedTextStays_data() {
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QString>("typed");
    QTest::newRow("a prefix of an entry") << QStringList{"https://site/login"} << "https://site/";
    QTest::newRow("an entry in other letter case")
        << QStringList{"http://host/state", "http://other/"} << "http://host/STATE";
    QTest::newRow("a prefix in other letter case") << QStringList{"http://HOST/x"} << "http://h";
}

// Each row runs twice with a fresh window, ending the edit first with Return and then by moving
// focus to a second line edit. After either, the text must be exactly as typed, no picked signal
// may fire, and no entry may have been added.
void TestAddressBox::typedTextStays() {
    QFETCH(QStringList, history);
    QFETCH(QString, typed);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Tab)}) {
        QWidget window;
        auto* box = new CAddressBox(&window);
        auto* other = new QLineEdit(&window);
        other->move(0, 40);
        for (const QString& entry : history) {
            box->AppendEntry(entry);
        }
        window.show();
        // Waiting for exposure lets focus and key events reach the widgets.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy picked(box, &CAddressBox::picked);
        box->setFocus();
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), typed);
        QCOMPARE(box->currentText(), typed);
        // Editing ends with Enter or with the focus leaving the box.
        if (key == Qt::Key_Return) {
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        } else {
            other->setFocus();
        }
        QCOMPARE(box->currentText(), typed);
        QCOMPARE(picked.count(), 0);
        QCOMPARE(box->count(), history.size());
    }
}

void TestAddressBox::pickingAnEntryStillReportsIt() {
    CAddressBox box;
    box.AppendEntry("http://a/");
    box.AppendEntry("http://b/");
    QSignalSpy picked(&box, &CAddressBox::picked);
    // Emitting activated(1) directly stands in for the user choosing the second entry. picked must
    // carry that entry's text, and the box must show it.
    emit box.activated(1);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.at(0).at(0).toString(), QString("http://b/"));
    QCOMPARE(box.currentText(), QString("http://b/"));
}

QTEST_MAIN(TestAddressBox)
#include "test_address_box.moc"
