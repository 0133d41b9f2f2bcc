#!/usr/bin/perl
# Writes a help2man include file with a COMMANDS section made from the --help of every
# command that PROGRAM --help lists under "Subcommands:" (CLI11's layout of a help text): each
# command with its usage line, its summary, and its arguments and options. So the manual page
# describes each command as the program itself does, and a new command needs no edit here.
#
#   perl commands_h2m.pl PROGRAM OUTPUT
#
# Fails (non-zero, OUTPUT not written) when PROGRAM lists no commands or a command's help
# cannot be read.
use strict;
use warnings;

my ($program, $output) = @ARGV;
die "usage: commands_h2m.pl PROGRAM OUTPUT\n" unless defined $output;

sub help_of {
    my @words = @_;
    open(my $pipe, '-|', $program, @words, '--help') or die "cannot run $program: $!\n";
    my $text = do { local $/; <$pipe> };
    close($pipe) or die "$program @words --help failed\n";
    return $text;
}

# *roff text: a backslash is written \e, a hyphen-minus \-, and a line may not begin with a
# control character.
sub roff {
    my ($text) = @_;
    $text =~ s/\\/\\e/g;
    $text =~ s/-/\\-/g;
    $text =~ s/^([.'])/\\&$1/;
    return $text;
}

my @commands;
my $listing = 0;
for (split /\n/, help_of()) {
    if (/^Subcommands:$/) { $listing = 1; next; }
    next unless $listing;
    last if /^\S/ || /^\s*$/;
    push @commands, $1 if /^ {2}(\S+)/;
}
die "$program --help lists no commands under \"Subcommands:\"\n" unless @commands;

my $section = "[COMMANDS]\n";
for my $command (@commands) {
    my @lines = split /\n/, help_of($command);
    my ($usage) = map { /^Usage: \S+ (.*)$/ ? $1 : () } @lines;
    die "$program $command --help has no \"Usage:\" line\n" unless defined $usage;
    my ($name, $arguments) = $usage =~ /^(\S+)\s*(.*)$/;
    my $summary = $lines[0] =~ /^Usage:/ ? '' : $lines[0];

    # The entries under "Positionals:" and "Options:": "  NAME [TYPE]  DESCRIPTION", where a
    # long NAME and TYPE put the description on the next, deeper indented line.
    my @entries;
    my $in_list = 0;
    for (@lines) {
        if (/^(?:Positionals|Options):$/) { $in_list = 1; next; }
        if (/^\S/ || /^\s*$/) { $in_list = 0; next; }
        next unless $in_list;
        if (/^ {3,}(\S.*)$/ && @entries) {
            $entries[-1][2] .= ($entries[-1][2] eq '' ? '' : ' ') . $1;
        } elsif (/^ {2}(\S+)(.*)$/) {
            my ($entry, $rest) = ($1, $2);
            my ($type, $description) = ('', '');
            if ($rest =~ /^ {2,}(\S.*)$/) {
                $description = $1;
            } elsif ($rest =~ /^ (\S.*?)(?: {2,}(\S.*))?$/) {
                ($type, $description) = ($1, $2 // '');
            }
            push @entries, [$entry, $type, $description];
        }
    }

    $section .= ".TP\n\\fB" . roff($name) . "\\fR " . roff($arguments) . "\n" . roff($summary) . "\n";
    my @shown = grep { $_->[0] ne '-h,--help' } @entries;
    next unless @shown;
    $section .= ".RS\n";
    for my $entry (@shown) {
        my ($entry_name, $type, $description) = @$entry;
        $section .= ".TP\n\\fB" . roff($entry_name) . "\\fR" . ($type eq '' ? '' : ' ' . roff($type)) . "\n"
            . roff($description) . "\n";
    }
    $section .= ".RE\n";
}

open(my $file, '>', $output) or die "cannot write $output: $!\n";
print $file $section;
close($file) or die "cannot write $output: $!\n";
