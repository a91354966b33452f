#include "ColorSpaces/qvObserverFunction.h"

#include "ColorSpaces/qvColorPersistence.h"

qvObserverFunction& qvObserverFunction::operator=(const qvObserverFunction& other) {
    if (this == &other) return *this;
    xObserver = other.xObserver;
    yObserver = other.yObserver;
    zObserver = other.zObserver;
    return *this;
}

void qvObserverFunction::Load(const qvDictionary& dictionary) {
    const qvDictionary* x = qvColorPersistence::Nested(dictionary, "xObserver");
    const qvDictionary* y = qvColorPersistence::Nested(dictionary, "yObserver");
    const qvDictionary* z = qvColorPersistence::Nested(dictionary, "zObserver");
    if (x == nullptr || y == nullptr || z == nullptr) {
        qvColorPersistence::ThrowMalformed("qvObserverFunction");
    }
    xObserver.Load(*x);
    yObserver.Load(*y);
    zObserver.Load(*z);
}

void qvObserverFunction::Save(qvDictionary& dictionary) const {
    qvDictionary x, y, z;
    xObserver.Save(x);
    yObserver.Save(y);
    zObserver.Save(z);
    QV_CHECK_ADD(dictionary.AddDictionary("xObserver", x));
    QV_CHECK_ADD(dictionary.AddDictionary("yObserver", y));
    QV_CHECK_ADD(dictionary.AddDictionary("zObserver", z));
}
