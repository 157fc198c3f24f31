// fuzz_doscmd.cpp: the command interpreter's line parser: pipes and redirections, nothing run.
//
// The interpreter's module is linked in so that its parser can be called
// alone; nothing that opens files or starts processes is called.
// Input: a command line of at most 255 characters, split at '|' as the
// pipeline splits it, each part handed to split_redirections and compared
// with a plain model of DOS redirection.
#include "doscmd/doscmd.h"
#include "tests/fuzz/fuzz.h"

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
		}
		free(text);
		if (bar == std::string::npos)
			break;
		from = bar + 1;
	}
	return 0;
}
