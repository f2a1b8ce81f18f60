// The main() of a Qt Test program: the application started as the wizard's is.
#pragma once

#include <QApplication>
#include <QTest>

#include "dialogs/programresources.h"

#define VELMAR_QTEST_MAIN(TestObject)           \
    int main(int argc, char** argv) {           \
        QApplication app(argc, argv);           \
        velmar::StartQtProgram();               \
        TestObject test;                        \
        return QTest::qExec(&test, argc, argv); \
    }
