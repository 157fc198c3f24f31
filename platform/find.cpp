// find.cpp
