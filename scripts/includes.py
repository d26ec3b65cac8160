"""The files a source's #include lines name, found as the compiler finds them.

Shared by scripts/check-layers (which judges a module by the files it
includes) and scripts/check-seam (which asks what standard headers a source
reaches). Python's standard library only."""
import os
import posixpath
import re

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">\n]+)[">]', re.M)


class Tree:
    """The repository at `root`, its files named by '/'-separated paths
    relative to it."""

    def __init__(self, root):
        self.root = os.path.abspath(root)
        self._includes = {}
        self._is_file = {}
        self._standard = {}

    def is_file(self, relative):
        if relative not in self._is_file:
            self._is_file[relative] = os.path.isfile(os.path.join(self.root, relative))
        return self._is_file[relative]

    def includes(self, relative):
        """(text, quoted) for each #include line of the file, in order."""
        if relative not in self._includes:
            with open(os.path.join(self.root, relative), encoding="utf-8", errors="replace") as f:
                self._includes[relative] = [(m.group(2).strip(), m.group(1) == '"') for m in INCLUDE.finditer(f.read())]
        return self._includes[relative]

    def resolve(self, relative, text, quoted):
        """The repository file an include in `relative` names, or None (a
        system header, or one generated into the build). As the compiler
        looks: "..." beside the including file first, then from the root
        (the build's -I<root>); <...> from the root only."""
        candidates = [posixpath.join(posixpath.dirname(relative), text)] if quoted else []
        candidates.append(text)
        for candidate in candidates:
            candidate = posixpath.normpath(candidate)
            if candidate == ".." or candidate.startswith("../") or candidate.startswith("/"):
                continue  # outside the repository
            if self.is_file(candidate):
                return candidate
        return None

    def standard_headers(self, relative):
        """The <...> headers outside the repository that the file includes,
        itself or through the repository's headers it includes."""
        if relative in self._standard:
            return self._standard[relative]
        seen, todo, found = {relative}, [relative], set()
        while todo:
            current = todo.pop()
            for text, quoted in self.includes(current):
                resolved = self.resolve(current, text, quoted)
                if resolved is None:
                    if not quoted:
                        found.add(text)
                elif resolved not in seen:
                    seen.add(resolved)
                    todo.append(resolved)
        self._standard[relative] = found
        return found
