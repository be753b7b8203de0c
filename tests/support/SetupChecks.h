#pragma once
// QVERIFY and QCOMPARE for set-up code: a helper returns bool instead of void, and a fixture's
// constructor keeps the result of its set-up for ready(). The failure is recorded where it
// happened, as QVERIFY records it; the caller then checks the result with QVERIFY, so a failed
// set-up stops its test instead of letting it carry on.
#include <QTest>

#define SETUP_VERIFY(statement)                                                                \
    do {                                                                                       \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__)) \
            return false;                                                                      \
    } while (false)

#define SETUP_VERIFY2(statement, description)                                                           \
    do {                                                                                                \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, description, __FILE__, __LINE__)) \
            return false;                                                                               \
    } while (false)

#define SETUP_COMPARE(actual, expected)                                                 \
    do {                                                                                \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__)) \
            return false;                                                               \
    } while (false)
