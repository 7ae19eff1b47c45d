#include "engine/certificate_notice.h"

#include "support/manual_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace qova {
namespace {

struct Mail {
    std::string recipient, subject, body;
};

struct ListMailer final : Mailer {
    bool SendMail(const std::string&, const std::string& recipient, const std::string& subject,
                  const std::string& body) override {
        mails.push_back({recipient, subject, body});
        return accept;
    }
    std::vector<Mail> mails;
    bool accept = true;
};

constexpr const char* kSite = "https://ops:secret@site.test:8443/x";

struct CertificateFixture {
    CertificateFixture() {
        record.smtpServer = "mail.test";
        record.alertRecipient = "ops@test";
        record.certWarnDays = 14;
    }
    // A probe whose certificate ends 2027-01-01 with `days` left.
    std::optional<NoticeAttempt> Poll(int days) {
        ProbeResult result;
        result.loadTime = 10;
        result.status = "200";
        result.certificate = CertificateInfo{1798761600, days};
        return notice.Check(kSite, result);
    }
    test::TempDir dir;
    SettingsStore store{dir.File("settings.db")};
    MonitorRecord record;
    ListMailer mailer;
    test::ManualClock clock{1'798'000'000}; // December 2026
    CertificateNotice notice{record, store, mailer, clock};
};

TEST(CertificateNotice, TellsOnceADayFromTheThresholdOn) {
    CertificateFixture f;
    EXPECT_FALSE(f.Poll(15).has_value());
    std::optional<NoticeAttempt> told = f.Poll(14);
    ASSERT_TRUE(told.has_value());
    EXPECT_TRUE(told->sent);
    ASSERT_EQ(f.mailer.mails.size(), 1u);
    EXPECT_EQ(f.mailer.mails[0].recipient, "ops@test");
    EXPECT_EQ(f.mailer.mails[0].subject, "Certificate - https://ops:***@site.test:8443/x");
    EXPECT_EQ(f.mailer.mails[0].body, "Certificate of site.test expires on 2027-01-01 (14 days)");

    EXPECT_FALSE(f.Poll(14).has_value()); // the same day
    f.clock.now += 86400;
    EXPECT_TRUE(f.Poll(13).has_value());
    EXPECT_EQ(f.mailer.mails.size(), 2u);
    EXPECT_EQ(f.store.GetProfileString(kSite, "CertNoticeDay", "").size(), 10u);
}

TEST(CertificateNotice, OffAtZeroRetriedWhenRefusedAndRecordedWithoutMailSettings) {
    CertificateFixture off;
    off.record.certWarnDays = 0;
    EXPECT_FALSE(off.Poll(-3).has_value());

    CertificateFixture refused;
    refused.mailer.accept = false;
    EXPECT_FALSE(refused.Poll(2)->sent);
    refused.mailer.accept = true;
    EXPECT_TRUE(refused.Poll(2)->sent); // tried again at the next poll

    CertificateFixture unset;
    unset.record.smtpServer.clear();
    EXPECT_FALSE(unset.Poll(2)->mailed);
    EXPECT_FALSE(unset.Poll(2).has_value());
    EXPECT_TRUE(unset.mailer.mails.empty());
}

} // namespace
} // namespace qova
