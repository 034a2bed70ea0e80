`timescale 1ns / 1ps

// A WIDTH-bit up counter with synchronous reset and count enable.
// It wraps from all ones to zero.
module counter #(
    parameter integer WIDTH = 4
) (
    input  wire             clk,
    input  wire             rst,
    input  wire             en,
    output reg  [WIDTH-1:0] count
);

  always @(posedge clk) begin
    if (rst) begin
      count <= {WIDTH{1'b0}};
    end else if (en) begin
      count <= count + {{(WIDTH - 1) {1'b0}}, 1'b1};
    end
  end

endmodule
