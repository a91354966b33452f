// The interface of gamut objects. Separators only hold and hand on gamut
// objects; the queries are added with the gamut classes.
#pragma once

class qvGamutObject {
public:
    virtual ~qvGamutObject() = default;
};
