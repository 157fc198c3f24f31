// fuzz_doscmd.cpp: the command interpreter's line parser and its DOS name rules: pipes, redirections, devices, new names; nothing run.
//
// The interpreter's module is linked in so that its parser can be called
// alone; nothing that opens files or starts processes is called.
// Input: a command line of at most 255 characters, split at '|' as the
// pipeline splits it, each part handed to split_redirections and compared
// with a plain model of DOS redirection; each file name found, and the part
// itself, handed to device_of and created_path and compared with a plain
// model of what DOS reads in a name.
#include "doscmd/doscmd.h"
#include "tests/fuzz/fuzz.h"

#include <algorithm>

using doscmd::Redirect;
using doscmd::split_redirections;

struct Model {
	bool ok = true;
	std::string cmd, in, out;
	bool append = false;
};

static bool sign_or_blank(char c)
{
	return c == ' ' || c == '\t' || c == '<' || c == '>' || c == '|';
}

static Model model(const std::string &text)
{
	Model m;
	const size_t keep = doscmd::TEXT_MAX - 1;
	for (size_t i = 0; i < text.size();) {
		char c = text[i];
		if (c != '<' && c != '>') {
			if (m.cmd.size() < keep)
				m.cmd += c;
			i++;
			continue;
		}
		i++;
		bool append = false;
		if (c == '>' && i < text.size() && text[i] == '>')
			append = true, i++;
		while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
			i++;
		std::string name;
		for (; i < text.size() && !sign_or_blank(text[i]); i++)
			if (name.size() < keep)
				name += text[i];
		if (name.empty()) {
			m.ok = false;
			return m;
		}
		if (c == '<') {
			m.in = name;
		} else {
			m.out = name;
			m.append = append;
		}
	}
	return m;
}

// Where the last component of a DOS path begins: after its last separator,
// or after a leading drive.
static size_t name_start(const std::string &path)
{
	size_t sep = path.find_last_of("\\/");
	size_t drive = path.size() > 1 && path[1] == ':' ? 2 : 0;
	return sep == std::string::npos || sep + 1 < drive ? drive : sep + 1;
}

// The device a path's last component names, "" for none: its part before
// the dot, a colon after a bare name dropped, in any case.
static std::string model_device(const std::string &path)
{
	std::string name = path.substr(name_start(path));
	std::string base = name.substr(0, name.find('.'));
	if (base.size() == name.size() && base.size() > 1 && base.back() == ':')
		base.pop_back();
	for (char &c : base)
		if (c >= 'a' && c <= 'z')
			c = char(c - 'a' + 'A');
	for (const char *d :
	     {"NUL", "CON", "AUX", "PRN", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"})
		if (base == d)
			return base;
	return "";
}

// The first n bytes of s, less a UTF-8 character they would split: read
// from the front, a lead byte (0xC2 to 0xF4) with all its continuation
// bytes is one character, any other byte one of its own.
static std::string cut_whole(const std::string &s, size_t n)
{
	size_t i = 0;
	while (i < s.size()) {
		unsigned char c = static_cast<unsigned char>(s[i]);
		size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
		for (size_t k = 1; k < len; k++)
			if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
				len = 1;
		if (i + len > n)
			break;
		i += len;
	}
	return s.substr(0, i);
}

// The path of the file DOS would create, "" for a name it refuses: no name,
// a leading or second dot, wildcards, a character no DOS name holds;
// otherwise the name part cut to 8 and the extension to 3, a bare dot gone.
static std::string model_created(const std::string &path)
{
	size_t at = name_start(path);
	std::string name = path.substr(at);
	if (name.empty() || name[0] == '.' || std::count(name.begin(), name.end(), '.') > 1)
		return "";
	for (unsigned char c : name)
		if (c < 0x20 || strchr(" \"*+,/:;<=>?[\\]|", c) != nullptr)
			return "";
	size_t dot = name.find('.');
	std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
	std::string made = path.substr(0, at) + cut_whole(base, 8);
	ext = cut_whole(ext, 3);
	return ext.empty() ? made : made + "." + ext;
}

// device_of and created_path on one path, against the models.
static void check_name(const std::string &path)
{
	char dev[doscmd::DEVICE_MAX];
	memset(dev, 0xA5, sizeof dev);
	std::string want = model_device(path);
	doscmd::Device d = doscmd::device_of(path.c_str(), dev);
	FUZZ_CHECK((d != doscmd::NO_DEVICE) == !want.empty(), "\"%s\": device %d, model \"%s\"", path.c_str(), d,
	           want.c_str());
	if (d != doscmd::NO_DEVICE) {
		FUZZ_CHECK(strnlen(dev, sizeof dev) < sizeof dev && want == dev, "device \"%s\", model \"%s\"", dev,
		           want.c_str());
		FUZZ_CHECK((d == doscmd::NUL_DEVICE) == (want == "NUL") &&
		               (d == doscmd::CON_DEVICE) == (want == "CON"),
		           "device kind %d for %s", d, dev);
	}
	char made[doscmd::TEXT_MAX];
	memset(made, 0xA5, sizeof made);
	std::string model = model_created(path);
	bool ok = doscmd::created_path(path.c_str(), made, sizeof made);
	FUZZ_CHECK(ok == !model.empty(), "\"%s\": created %s, model \"%s\"", path.c_str(), ok ? "ok" : "refused",
	           model.c_str());
	if (ok)
		FUZZ_CHECK(strnlen(made, sizeof made) < sizeof made && model == made, "created \"%s\", model \"%s\"",
		           made, model.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz::Input in(data, size);
	std::string line = in.text();
	if (line.size() >= size_t(doscmd::TEXT_MAX))
		line.resize(doscmd::TEXT_MAX - 1);
	size_t from = 0;
	for (;;) {
		size_t bar = line.find('|', from);
		std::string stage = line.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
		// The interpreter's own line buffer, exactly as large.
		char *text = static_cast<char *>(malloc(doscmd::TEXT_MAX));
		memcpy(text, stage.c_str(), stage.size() + 1);
		Redirect r;
		memset(&r, 0xA5, sizeof r);
		bool ok = split_redirections(text, r);
		Model m = model(stage);
		FUZZ_CHECK(ok == m.ok, "parse %s, model %s", ok ? "ok" : "fails", m.ok ? "ok" : "fails");
		if (ok) {
			FUZZ_CHECK(strnlen(r.in, sizeof r.in) < sizeof r.in, "input name not terminated");
			FUZZ_CHECK(strnlen(r.out, sizeof r.out) < sizeof r.out, "output name not terminated");
			FUZZ_CHECK(strnlen(text, doscmd::TEXT_MAX) < size_t(doscmd::TEXT_MAX), "command not terminated");
			FUZZ_CHECK(m.cmd == text, "command \"%s\", model \"%s\"", text, m.cmd.c_str());
			FUZZ_CHECK(m.in == r.in && m.out == r.out, "redirections \"%s\" \"%s\"", r.in, r.out);
			FUZZ_CHECK(m.out.empty() || m.append == r.append, "append %d", r.append);
			FUZZ_CHECK(strpbrk(text, "<>") == nullptr, "a sign left in the command");
			for (const std::string &name : {m.in, m.out})
				if (!name.empty())
					check_name(name);
		}
		check_name(stage);
		free(text);
		if (bar == std::string::npos)
			break;
		from = bar + 1;
	}
	return 0;
}
