#pragma once
// A window's control or dataset by its object name, as a user's tool finds it.
#include <QObject>
#include <QString>
#include <gtest/gtest.h>

template <class T> T *Child(const QObject &window, const char *name)
{
    T *child = window.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}
