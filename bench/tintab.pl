#!/usr/bin/perl
# tintab.pl - the same job as tintab, written in Perl with NDBM_File, for
# comparison: read the list, skip comments, scan, check ranges, fold A-Z,
# store 6-byte values. Usage: tintab.pl OUTFILE INFILE
use strict;
use warnings;
use Fcntl;
use NDBM_File;

@ARGV == 2 or do { print "Usage : tintab  <outfile> <infile> \n"; exit 1 };
my ($outfile, $infile) = @ARGV;
$infile =~ /^(.*?)\.txt/s or die "$0:  colour list name \"$infile\" has no \".txt\"\n";
my $base = $1;
if (open my $out, '>', $outfile) { close $out }
open my $in, '<', $infile or die "$0:  unable to open colour list \"$infile\" ($!)\n";
for my $suffix ('.dir', '.pag') {
  sysopen my $fh, "$base$suffix", O_WRONLY | O_CREAT, 0666
    or die "$0:  unable to create dbm file \"$base$suffix\" ($!)\n";
  close $fh;
}
tie my %db, 'NDBM_File', $base, O_RDWR | O_CREAT, 0666
  or die "$0:  unable to open dbm database \"$base\" ($!)\n";
my $line = 0;
while (<$in>) {
  ++$line;
  next if substr($_, 0, 1) eq '!';
  unless (/^\s*([+-]?\d++)\s*([+-]?\d++)\s*([+-]?\d++)\s*([^\n]+)/) {
    print STDERR "syntax error on line $line\n";
    next;
  }
  my ($r, $g, $b, $name) = ($1, $2, $3, $4);
  if ($r < 0 || $r > 255 || $g < 0 || $g > 255 || $b < 0 || $b > 255) {
    print STDERR "value for $name out of range\n";
    next;
  }
  (my $key = $name) =~ tr/A-Z/a-z/;
  $db{$key} = pack('S3', $r * 257, $g * 257, $b * 257);
}
untie %db;
close $in;
exit 0;
