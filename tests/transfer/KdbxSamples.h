#pragma once
// Shared by the KDBX tests: a sample database with what the engine carries (Chinese names,
// history, times, custom fields, the recycle bin), cheap write options, and ways to look
// entries up.
#include "transfer/Kdbx.h"

#include <QDateTime>
#include <QTest>

namespace norvik::test {

using namespace norvik::literals;

// Cheap Argon2id for files the tests make; the program's own cost is the caller's choice.
inline kdbx::WriteOptions cheapOptions() {
    kdbx::WriteOptions options;
    options.argon2Passes = 1;
    options.argon2MemoryBytes = 1024 * 1024;
    options.argon2Parallelism = 2;
    return options;
}

inline QDateTime utc(qint64 secondsSinceEpoch) {
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC);
}

inline kdbx::Database sampleDatabase() {
    kdbx::Database database;
    database.root.name = "张三"_t;

    kdbx::Entry earlier;
    earlier.title = "zhangsan@example.com"_t;
    earlier.userName = "zhangsan@example.com"_t;
    earlier.password = "旧密码"_t;
    earlier.notes = "旧备注"_t;
    earlier.created = utc(1500000000);
    earlier.modified = utc(1500000000);
    kdbx::Entry mail = earlier;
    mail.password = "新密码 <&>\""_t;
    mail.notes = "第一行\n第二行"_t;
    mail.url = "https://mail.example.cn/?a=1&b=2"_t;
    mail.fields = {{"安全问题"_t, "母亲的名字"_t, true}, {"客户号"_t, "0042"_t, false}};
    mail.modified = utc(1600000000);
    mail.history = {earlier};

    kdbx::Entry blank;
    blank.title = "空密码"_t;
    blank.userName = "空密码"_t;
    blank.created = utc(1400000000);
    blank.modified = utc(1400000001);

    kdbx::Group mailGroup;
    mailGroup.name = "邮箱"_t;
    mailGroup.entries = {mail, blank};

    kdbx::Entry gone;
    gone.title = "已删除"_t;
    gone.userName = "已删除"_t;
    gone.password = "回收站里的密码"_t;
    gone.created = utc(1300000000);
    gone.modified = utc(1300000000);
    kdbx::Group bin;
    bin.name = "回收站"_t;
    bin.isRecycleBin = true;
    bin.entries = {gone};

    kdbx::Group bank;
    bank.name = "银行"_t;
    database.root.groups = {mailGroup, bank, bin};
    return database;
}

// The group at a path of names below the root; nullptr when there is none.
inline const kdbx::Group* groupAt(const kdbx::Group& root, const QList<Text>& path) {
    const kdbx::Group* group = &root;
    for (const Text& name : path) {
        const kdbx::Group* next = nullptr;
        for (const kdbx::Group& child : group->groups) {
            if (child.name == name)
                next = &child;
        }
        if (!next)
            return nullptr;
        group = next;
    }
    return group;
}

inline const kdbx::Entry* entryTitled(const kdbx::Group* group, const Text& title) {
    if (!group)
        return nullptr;
    for (const kdbx::Entry& entry : group->entries) {
        if (entry.title == title)
            return &entry;
    }
    return nullptr;
}

}  // namespace norvik::test
