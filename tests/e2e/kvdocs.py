"""What the documentation tests read: the options as --help, the README's
Options table and the man page list them, and the paths of the documents.
The parser's own table is checked against --help by the unit tests."""

import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
README = os.path.join(SOURCE, "README.md")
MANUAL = os.path.join(SOURCE, "doc", "korvetun.1")
COMPLETION = os.path.join(SOURCE, "completion", "korvetun.bash")
FISH_COMPLETION = os.path.join(SOURCE, "completion", "korvetun.fish")
ZSH_COMPLETIONS = os.path.join(SOURCE, "completion")  # holds _korvetun


def help_options(kv):
    """Option name -> the name of its value ("" for none), from the option
    lines of --help ("  --keys FILE   ..." and "  -h, --help   ...")."""
    text = subprocess.run([kv, "--help"], capture_output=True, text=True, check=True).stdout
    options = {}
    for line in text.splitlines():
        if not line.startswith("  -"):
            continue
        for entry in line[2:].split("  ")[0].split(", "):
            name, _, value = entry.partition(" ")
            options[name] = value
    return options


def readme_options():
    """Every option named in the first column of the README's Options table."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Options\n", 1)[1].split("\n## ", 1)[0]
    names = set()
    for line in section.splitlines():
        if line.startswith("| `-"):
            names.update(re.findall(r"`(-[-\w]+)", line.split("|")[1]))
    return names


def manual_sections():
    """Section title -> its lines, in the man page source."""
    sections, title = {}, None
    with open(MANUAL, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith(".SH "):
                title = line[4:].strip('"')
                sections[title] = []
            elif title is not None:
                sections[title].append(line)
    return sections


def manual_options():
    """Every option named by a .TP entry of the man page's OPTIONS section."""
    lines = manual_sections()["OPTIONS"]
    names = set()
    for i, line in enumerate(lines):
        if line == ".TP" and i + 1 < len(lines):
            tag = lines[i + 1].replace("\\-", "-")
            names.update(re.findall(r"(?<![\w-])(--?[a-z0-9][a-z0-9-]*)", tag))
    return names
